/*
 * Turns the raw text of the Samba tools and the WS-Discovery scanner into fresh workgroup, host
 * and share records, or into arguments for the next tool. Most of the readers go line by line and
 * remember which block or table they are in, so the order of lines matters. Names and addresses
 * are checked before they are used, and what fails is skipped without stopping the rest. Share
 * tables are the exception to splitting by text: they are cut by byte columns measured from their
 * header.
 */
#include "smbscanparser.h"

#include <QRegExp>
#include <QVersionNumber>

#include <arpa/inet.h>

namespace Marlin {

namespace {

// The category covers tab, newline, NUL and DEL, so a name cannot carry a line break or a field
// separator onward.
bool hasControlCharacter(const QString& text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

// A name printed by a tool is used only when it is a plain, printable text.
bool isUsableName(const QString& name)
{
    return !name.isEmpty() && !hasControlCharacter(name);
}

bool isAddress(const QString& text)
{
    // toLatin1 puts a substitute for characters outside Latin-1; comparing with the text converted
    // back refuses such input instead of testing an altered one.
    const QByteArray bytes = text.toLatin1();
    if (bytes.isEmpty() || bytes.size() > 64 || text != QString::fromLatin1(bytes))
        return false;
    // 16 bytes hold an IPv6 address, the larger of the two results. Only the verdict is used, not
    // the bytes.
    unsigned char buffer[16];
    return inet_pton(AF_INET, bytes.constData(), buffer) == 1
        || inet_pton(AF_INET6, bytes.constData(), buffer) == 1;
}


// The header of the share table of "smbclient -L" ("\tSharename       Type
// Comment") or of "net rpc share --long" ("Share name   Type     Description"):
// where the name, type and comment columns begin.
struct ShareTableLayout
{
    // Kept as bytes, not as a width, because each row must begin with exactly the same ones, such
    // as a tab. The other two fields are byte offsets from the start of the line.
    QByteArray indent;
    int type = 0;
    int comment = 0;
};

// With a tab, "Sharename", seven blanks, "Type", six blanks and "Comment", the name begins at 1,
// the type at 17 and the comment at 27, which makes the type column 10 wide. The layout is written
// only on success, so a failed try leaves the previous one valid.
bool readShareTableHeader(const QByteArray& line, ShareTableLayout* layout)
{
    int name = line.indexOf("Sharename");
    int nameSize = 9;
    if (name < 0) {
        name = line.indexOf("Share name");
        nameSize = 10;
    }
    if (name < 0 || !line.left(name).trimmed().isEmpty())
        return false;
    const int type = line.indexOf("Type", name + nameSize);
    if (type < 0 || !line.mid(name + nameSize, type - name - nameSize).trimmed().isEmpty())
        return false;
    int comment = type + 4;
    while (comment < line.size() && line.at(comment) == ' ')
        ++comment;
    // At least one blank and a third column title are required, since the type's width is taken
    // from where that title begins.
    if (comment == type + 4 || comment >= line.size())
        return false;
    *layout = ShareTableLayout{line.left(name), type, comment};
    return true;
}

struct ShareTableRow
{
    QByteArray name;
    QByteArray type;
    QByteArray comment;
};

// Empty text counts as blank. This lets a type that ends the line, with no padding after it, still
// match.
bool isBlank(const QByteArray& text)
{
    for (const char c : text) {
        if (c != ' ')
            return false;
    }
    return true;
}

// A row: the name padded to its column, one blank, the type padded to its
// column, the comment. A name longer than its column pushes the rest right
// by as much, so the type is looked for at its column and then further
// right, the nearest place taken: a comment holding " Disk" or " Printer"
// comes after the real type, and a name holding one either ends before the
// type's column or sits where the type's padding could not.
bool readShareTableRow(const QByteArray& line, const ShareTableLayout& layout, ShareTableRow* row)
{
    static const QByteArray types[] = {"Disk", "Printer", "Print", "Device", "Dev", "IPC"};
    const int typeWidth = layout.comment - layout.type;
    // The offsets at - 1 and at - 2 below stay inside the line, because the type column lies at
    // least the length of the name's title from the start.
    const int nameColumn = layout.indent.size();
    if (line.size() <= layout.type || !line.startsWith(layout.indent))
        return false;
    // A type the tool has no word for leaves its column blank.
    if (isBlank(line.mid(layout.type, typeWidth))) {
        *row = ShareTableRow{};
        // The row's type stays empty, so parseShareList passes over it as it does over printers.
        return true;
    }
    // With the type column at 17 and a name of 20 characters from 1 to 20, the blank is at 21 and
    // the type is found at 22. The name is then the 20 bytes from 1, and the comment begins at 22
    // + 10 = 32.
    for (int at = layout.type; at < line.size(); ++at) {
        // Past its column a name is followed by exactly one blank.
        if (line.at(at - 1) != ' ' || (at > layout.type && line.at(at - 2) == ' '))
            continue;
        const QByteArray field = line.mid(at, typeWidth);
        for (const QByteArray& type : types) {
            // The rest of the field must be blank, so "Print" does not match "Printer" and the
            // order of the list does not matter.
            if (!field.startsWith(type) || !isBlank(field.mid(type.size())))
                continue;
            // Past its column the name fills everything up to the blank.
            QByteArray name = line.mid(nameColumn, at - 1 - nameColumn);
            // A name that fits its column is padded, and the padding is cut off here. A longer one
            // has no padding, as the test above allows just one blank before the type.
            if (at == layout.type) {
                while (name.endsWith(' '))
                    name.chop(1);
            }
            row->name = name;
            row->type = type;
            row->comment = line.mid(at + typeWidth).trimmed();
            return true;
        }
    }
    return false;
}
} // namespace

// parseSmbtree also relies on this to tell a workgroup line from a notice, which usually holds
// blanks or a colon.
bool SmbScanParser::isNetBiosName(const QString& name)
{
    if (name.isEmpty() || name.size() > 15)
        return false;
    for (const QChar c : name) {
        if (c.isSpace() || c == QLatin1Char(':') || c == QLatin1Char('.') || c == QLatin1Char('/')
            || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

QStringList SmbScanParser::outputLines(const QByteArray& output)
{
    return QString::fromLocal8Bit(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList SmbScanParser::masterBrowserAddresses(const QByteArray& output)
{
    QStringList addresses;
    for (const QString& line : outputLines(output)) {
        if (!line.contains(QLatin1String("<01>")))
            continue;
        // Empty sections are skipped, so leading blanks do not hide the first word. A line that
        // only reports a failure for "<01>" has no address there and is dropped.
        const QString first = line.section(QRegExp(QStringLiteral("\\s+")), 0, 0, QString::SectionSkipEmpty);
        if (isAddress(first) && !addresses.contains(first))
            addresses.append(first);
    }
    return addresses;
}

// A header line opens a block with a new workgroup and host, the name lines fill them in, and the
// "MAC Address" line stores the workgroup and closes the block. A block that never reaches that
// line is lost.
SmbWorkgroupMap SmbScanParser::parseNetBiosStatus(const QByteArray& output)
{
    static const QLatin1String header("Looking up status of");
    // Matches a name's two-digit hexadecimal suffix, such as "<1e>"; the text before it is the
    // name.
    const QRegExp nameType(QStringLiteral("<(\\d|[a-f]|[A-F])(\\d|[a-f]|[A-F])>"));
    SmbWorkgroupMap fresh;
    QSharedPointer<SmbWorkgroup> workgroup;
    QSharedPointer<SmbHost> host;
    for (const QString& line : outputLines(output)) {
        if (line.startsWith(header)) {
            workgroup = QSharedPointer<SmbWorkgroup>::create();
            host = QSharedPointer<SmbHost>::create();
            host->setIp(line.mid(header.size() + 1).trimmed());
            host->setWorkgroup(workgroup);
            continue;
        }
        if (!workgroup)
            continue;
        // The order of the branches matters. A group's "<00>" line must be caught before the
        // host's, or the group would become the host's name, and the "__MSBROWSE__" line before
        // the general group line, since it is marked "<GROUP>" as well.
        if (line.contains(QLatin1String("<00>")) && line.contains(QLatin1String("<GROUP>"))) {
            const QString name = line.section(QLatin1String("<00>"), 0, 0).trimmed();
            if (isNetBiosName(name))
                workgroup->setName(name);
        } else if (line.contains(QLatin1String("<00>"))) {
            const QString name = line.section(QLatin1String("<00>"), 0, 0).trimmed();
            if (isNetBiosName(name))
                host->setName(name);
        } else if (line.contains(QLatin1String("__MSBROWSE__")) && line.contains(QLatin1String("<01>"))) {
            workgroup->setMasterBrowser(host);
        } else if (line.contains(QLatin1String("<GROUP>"))) {
            const QString name = line.section(nameType, 0, 0).trimmed();
            if (isNetBiosName(name))
                workgroup->setName(name);
        } else if (line.contains(QLatin1String("MAC Address"))) {
            // A block without a usable group name is dropped. When two blocks name the same
            // workgroup, the later one replaces the earlier.
            if (!workgroup->name().isEmpty())
                fresh.insert(workgroup->name(), workgroup);
            workgroup.reset();
            host.reset();
        }
    }
    return fresh;
}

QString SmbScanParser::smb1Option()
{
    return QStringLiteral("--option=client min protocol=NT1");
}

bool SmbScanParser::smbtreeArguments(const QByteArray& versionOutput, bool smb1, QStringList* arguments,
                                     bool* answerPassword)
{
    static const QByteArray prefix("Version ");
    if (!versionOutput.startsWith(prefix))
        return false;
    const QByteArray rest = versionOutput.mid(prefix.size());
    const int nul = rest.indexOf('\0');
    const QString text = QString::fromUtf8(nul < 0 ? rest : rest.left(nul));
    const QVersionNumber version = QVersionNumber::fromString(text);
    const bool modern = QVersionNumber::compare(version, QVersionNumber(4, 15)) >= 0;
    *arguments = modern ? QStringList{QStringLiteral("-S"), QStringLiteral("--use-kerberos=desired")}
                        : QStringList{QStringLiteral("-S"), QStringLiteral("-k")};
    if (smb1)
        arguments->append(smb1Option());
    *answerPassword = modern;
    return true;
}

SmbScanParser::SmbtreeListing SmbScanParser::parseSmbtree(const QByteArray& output)
{
    SmbtreeListing listing;
    QSharedPointer<SmbWorkgroup> workgroup;
    for (const QString& line : outputLines(output)) {
        // The prompt has no leading tab and would otherwise end the current workgroup, losing the
        // servers listed after it.
        if (line.startsWith(QLatin1String("Password for")))
            continue;
        if (!line.startsWith(QLatin1Char('\t'))) {
            // Notices of the tool are no workgroups, and the servers below
            // them belong to none.
            workgroup.reset();
            if (!isNetBiosName(line))
                continue;
            workgroup = QSharedPointer<SmbWorkgroup>::create();
            workgroup->setName(line);
            listing.workgroups.insert(line, workgroup);
            // Entered at once, so a workgroup without any servers still has its empty host map.
            listing.hosts.insert(workgroup.data(), SmbHostMap());
            continue;
        }
        // Servers have one tab before the two backslashes. Share lines, indented deeper, fail this
        // test.
        if (!workgroup || !line.startsWith(QLatin1String("\t\\\\")))
            continue;
        const QString rest = line.mid(3);
        const QString name = rest.section(QLatin1Char('\t'), 0, 0).trimmed();
        if (!isUsableName(name))
            continue;
        auto host = QSharedPointer<SmbHost>::create();
        host->setName(name);
        // Several tabs may pad the name: "NAS", two tabs and "Files" give the name "NAS" and, once
        // trimmed, the comment "Files".
        host->setComment(rest.section(QLatin1Char('\t'), 1, -1).trimmed());
        host->setWorkgroup(workgroup);
        listing.hosts[workgroup.data()].insert(name, host);
    }
    return listing;
}

bool SmbScanParser::parseWsDiscoveryLine(const QString& line, WsDiscoveryHost* result)
{
    const QStringList fields = line.split(QLatin1Char('\t'));
    // Six fields are needed because index 5 is read below. Text that is no number converts to 0
    // and is refused like a real 0.
    if (fields.size() <= 5 || fields.at(3).toInt() == 0)
        return false;
    const QString& host = fields.at(1);
    const QString& address = fields.at(2);
    const QString& workgroup = fields.at(5);
    if (!isUsableName(host) || !isUsableName(address) || !isUsableName(workgroup))
        return false;
    *result = WsDiscoveryHost{host, address, workgroup};
    return true;
}

// Lets output that arrives in pieces be read line by line: "a", "b" and an unfinished "c" give the
// first two, and "c" waits in the buffer for its rest.
QStringList SmbScanParser::takeCompleteLines(QString* buffer)
{
    const int last = buffer->lastIndexOf(QLatin1Char('\n'));
    if (last < 0)
        return {};
    const QString complete = buffer->left(last);
    buffer->remove(0, last + 1);
    return complete.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

SmbScanParser::ServerList SmbScanParser::parseServerList(const QByteArray& output, bool hasMaster,
                                                         const QString& masterName, const QString& masterAddress)
{
    ServerList list;
    QString name = masterName;
    QString address = masterAddress;
    for (const QString& line : outputLines(output)) {
        const QString trimmed = line.trimmed();
        if (line.startsWith(QLatin1String("***")) && line.endsWith(QLatin1String("***"))) {
            const QString found = line.section(QLatin1Char(':'), 1, 1).section(QLatin1String("***"), 0, 0).trimmed();
            if (!isAddress(found))
                continue;
            if (!hasMaster) {
                hasMaster = true;
                list.newMaster = true;
                // The new master has only an address and no name, so no host below may match the
                // name passed in.
                name.clear();
            } else if (!address.isEmpty()) {
                // An address already known, given by the caller or by an earlier line, is kept.
                continue;
            }
            address = found;
            list.masterAddress = found;
            continue;
        }
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1String("Enumerating"))
            || trimmed.startsWith(QLatin1String("Server name")) || trimmed.startsWith(QLatin1String("-------------")))
            continue;
        // Three blanks part the name from the comment, so a single blank inside either does not
        // split it.
        const QString separator = QStringLiteral("   ");
        auto host = QSharedPointer<SmbHost>::create();
        host->setName(line.section(separator, 0, 0).trimmed());
        host->setComment(line.section(separator, 1, -1).trimmed());
        if (!isUsableName(host->name()))
            continue;
        // Only an address known by this line is given; hosts listed above the line that brings it
        // stay without one.
        if (hasMaster && host->name().compare(name, Qt::CaseInsensitive) == 0 && !address.isEmpty())
            host->setIp(address);
        list.hosts.insert(host->name(), host);
    }
    return list;
}

// Lines are ignored until a header is found, then read as rows by its layout until an empty line,
// after which another header is looked for. An empty map with listed true means a host without
// disk shares, not a failed listing.
SmbShareMap SmbScanParser::parseShareList(const QByteArray& output, bool* listed)
{
    SmbShareMap shares;
    *listed = output.contains("Enumerating") || output.contains("Sharename");
    if (!*listed)
        return shares;
    // The columns are where the table's header puts them, counted in bytes as
    // the tools pad them.
    const QList<QByteArray> lines = output.split('\n');
    ShareTableLayout layout;
    bool inTable = false;
    bool underHeader = false;
    for (const QByteArray& line : lines) {
        if (!inTable) {
            inTable = underHeader = readShareTableHeader(line, &layout);
            continue;
        }
        // The dashes under the header.
        if (underHeader && line.trimmed().startsWith("--")) {
            underHeader = false;
            continue;
        }
        // Only the line right under a header may be the dashes, so a later share whose name begins
        // with "--" is still read as a row.
        underHeader = false;
        ShareTableRow row;
        if (!readShareTableRow(line, layout, &row)) {
            // The table ends with an empty line: the server and workgroup
            // tables that may follow have columns of their own.
            if (line.trimmed().isEmpty())
                inTable = false;
            else if (readShareTableHeader(line, &layout))
                underHeader = true;
            continue;
        }
        if (row.type != "Disk")
            continue;
        auto share = QSharedPointer<SmbShare>::create();
        // Decoded only after the cut, because the columns count bytes: in UTF-8 "Büro" has four
        // characters but five bytes.
        share->setName(QString::fromLocal8Bit(row.name));
        share->setComment(QString::fromLocal8Bit(row.comment));
        if (!isUsableName(share->name()))
            continue;
        share->setType(QStringLiteral("Disk"));
        shares.insert(share->name(), share);
    }
    return shares;
}

// An empty value passes. Quotes and shell characters pass too, so the value has to be handed over
// as its own argument, not within a shell command line.
bool SmbScanParser::isSafeArgument(const QString& value)
{
    if (value.startsWith(QLatin1Char('-')))
        return false;
    for (const QChar c : value) {
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

} // namespace Marlin
