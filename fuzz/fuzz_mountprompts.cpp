// What the SFTP mount job reads from ssh's terminal: any bytes are classified
// and turned into a question without fault, and only a text that asks
// "yes/no" is ever shown other than as it stands.

#include "fuzzsupport.h"
#include "mounting/mountsftpurljob.h"

using namespace Marlin;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::startApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), int(size));
    const MountSFtpURLJob::TerminalPrompt prompt = MountSFtpURLJob::terminalPrompt(text);
    const QString terminalText = QString::fromLocal8Bit(text);
    const QString question = MountSFtpURLJob::hostKeyQuestion(terminalText);
    if (question != terminalText) {
        MARLIN_FUZZ_CHECK(text.contains("yes/no"), terminalText);
        MARLIN_FUZZ_CHECK(prompt != MountSFtpURLJob::TerminalPrompt::None, terminalText);
    }
    return 0;
}
