#include "models/childitemcomparator_p.h"

#include "runtime/core_p.h"
#include "models/model.h"
#include "models/modelitem.h"
#include "vfs.h"
#include "vfsplacebase.h"
#include "runtime/workshare_p.h"

#include <QLocale>

#include <algorithm>
#include <array>

namespace Marlin {

namespace {

// Below this many keys the pool's threads are not worth waking.
constexpr size_t sharedWorkMinimum = 4096;

// A stable merge sort of [first, last) that uses [buffer, buffer + (last
// - first)) as its scratch space: the threads sharing a sort allocate
// nothing (memory a pool thread's allocator takes stays with it).
template<typename T, typename Less>
void mergeSort(T* first, T* last, T* buffer, const Less& less)
{
    const std::ptrdiff_t count = last - first;
    constexpr std::ptrdiff_t run = 16;
    for (T* low = first; low < last; low += run) {
        T* high = std::min(low + run, last);
        for (T* i = low + 1; i < high; ++i) {
            T value = std::move(*i);
            T* j = i;
            for (; j > low && less(value, *(j - 1)); --j)
                *j = std::move(*(j - 1));
            *j = std::move(value);
        }
    }
    T* from = first;
    T* to = buffer;
    for (std::ptrdiff_t width = run; width < count; width *= 2) {
        for (std::ptrdiff_t low = 0; low < count; low += 2 * width) {
            const std::ptrdiff_t middle = std::min(low + width, count);
            const std::ptrdiff_t high = std::min(low + 2 * width, count);
            std::merge(std::make_move_iterator(from + low), std::make_move_iterator(from + middle),
                       std::make_move_iterator(from + middle), std::make_move_iterator(from + high),
                       to + low, less);
        }
        std::swap(from, to);
    }
    if (from != first)
        std::move(from, from + count, first);
}

// How many of the first `most` units a and b share.
int commonLength(const QString& a, const QString& b, int most)
{
    const QChar* x = a.constData();
    const QChar* y = b.constData();
    int same = 0;
    while (same < most && x[same] == y[same])
        ++same;
    return same;
}

// A stable sort of order in parts on the idle threads of the pool, merged
// pairwise; the order is that of a stable sort of the whole.
template<typename T, typename Less>
void sortInParts(std::vector<T>& order, const Less& before, int parts)
{
    const size_t count = order.size();
    std::vector<size_t> bounds(size_t(parts) + 1);
    for (int p = 0; p <= parts; ++p)
        bounds[size_t(p)] = count * size_t(p) / size_t(parts);
    std::vector<T> buffer(count);
    WorkShare::run(parts, [&](int p) {
        const size_t low = bounds[size_t(p)];
        mergeSort(order.data() + low, order.data() + bounds[size_t(p) + 1], buffer.data() + low,
                  before);
    });
    // Neighbouring runs merged pairwise, the left one first among equals,
    // as a stable sort of the whole would order them. Each merge is cut
    // into pieces, so that the last merges, of few long runs, are shared
    // by the threads too.
    for (int width = 1; width < parts; width *= 2) {
        const int pairs = (parts + 2 * width - 1) / (2 * width);
        const int pieces = std::max(1, parts / pairs);
        WorkShare::run(pairs * pieces, [&](int job) {
            const int first = job / pieces * 2 * width;
            const int piece = job % pieces;
            const size_t low = bounds[size_t(first)];
            const size_t middle = bounds[size_t(std::min(first + width, parts))];
            const size_t high = bounds[size_t(std::min(first + 2 * width, parts))];
            const T* left = order.data() + low;
            const T* right = order.data() + middle;
            const size_t leftCount = middle - low;
            const size_t rightCount = high - middle;
            // How many of the first `taken` merged come from the left run.
            const auto fromLeft = [&](size_t taken) {
                size_t lo = taken > rightCount ? taken - rightCount : 0;
                size_t hi = std::min(taken, leftCount);
                while (lo < hi) {
                    const size_t i = lo + (hi - lo) / 2;
                    const size_t j = taken - i;
                    // The left one goes first among equals.
                    if (j > 0 && i < leftCount && !before(right[j - 1], left[i]))
                        lo = i + 1;
                    else
                        hi = i;
                }
                return lo;
            };
            const size_t total = high - low;
            const size_t begin = total * size_t(piece) / size_t(pieces);
            const size_t end = total * size_t(piece + 1) / size_t(pieces);
            const size_t leftBegin = fromLeft(begin);
            const size_t leftEnd = fromLeft(end);
            std::merge(left + leftBegin, left + leftEnd, right + (begin - leftBegin),
                       right + (end - leftEnd), buffer.begin() + low + begin, before);
        });
        order.swap(buffer);
    }
}

} // namespace

ChildItemComparator::ChildItemComparator(const ModelItem* parent)
{
    parentEntry = parent->entry();
    const Model* model = parent->model();
    if (!model)
        return;
    sortOrder = model->sortOrder() == 0 ? 1 : model->sortOrder();
    sortIndex = model->propertySortIndex();
    favoritesByValue =
        model->isPlacesSortingEnabled() && parentEntry == VFS::ptr()->favoritesEntry();
    archivesFirst = model->sortArchivesBeforeFiles();
    foldersFirst = model->sortFoldersBeforeFiles();
    collator.setNumericMode(model->isNumericSortingEnabled());
    localeSorting = model->isLocaleSortingEnabled();
    if (localeSorting)
        collator.setLocale(model->sortLatinLettersFirst() ? QLocale(QStringLiteral("en_US"))
                                                          : QLocale::system());
    else
        collator.setLocale(QLocale::c());
}

namespace {

// Links are ranked as what they lead to; archives and folders as files
// unless they go first.
int foldKind(int code, bool archivesFirst, bool foldersFirst)
{
    if (code == Entry::FileLinkType)
        code = Entry::FileType;
    else if (code == Entry::DirLinkType)
        code = Entry::DirType;
    else if (code == Entry::ArchiveMountPointLinkType)
        code = Entry::ArchiveMountPointType;
    if (!archivesFirst && code == Entry::ArchiveMountPointType)
        code = Entry::FileType;
    if (!foldersFirst && code == Entry::DirType)
        code = Entry::FileType;
    return code;
}

int rankOfFolded(int code)
{
    switch (code) {
    case Entry::DirType:
        return 0;
    case Entry::ArchiveMountPointType:
        return 1;
    case Entry::FileType:
        return 2;
    default:
        return -1;
    }
}

} // namespace

int ChildItemComparator::kindRank(int type, bool archivesFirst, bool foldersFirst)
{
    return rankOfFolded(foldKind(type, archivesFirst, foldersFirst));
}

int ChildItemComparator::compareByKind(int a, int b, bool archivesFirst, bool foldersFirst)
{
    a = foldKind(a, archivesFirst, foldersFirst);
    b = foldKind(b, archivesFirst, foldersFirst);
    const int ra = rankOfFolded(a);
    const int rb = rankOfFolded(b);
    if (ra != -1 && rb != -1)
        return ra < rb ? -1 : (ra == rb ? 0 : 1);
    if (a == b)
        return 0;
    return a > b ? -1 : 1;
}

ChildItemComparator::Key ChildItemComparator::key(ModelItem* item, bool withSortKey) const
{
    Key k;
    k.item = item;
    const Entry& e = item->entry();
    k.type = e.type();
    k.dotDot = item->isDotDotDir();
    k.place = e.isPlace();
    if (k.place && !favoritesByValue) {
        k.placeOrder = VFS::ptr()->placeBase()->placeOrderIndex(e, parentEntry);
        return k;
    }
    // Names, the usual sort value, are read without a copy of each.
    if (sortIndex == 0 && item->sortName(&k.text)) {
        k.isText = true;
        if (withSortKey && localeSorting)
            k.sortKey = collator.sortKey(k.text);
        return k;
    }
    QVariant value = item->data(Qt::UserRole, sortIndex);
    if (value.type() == QVariant::String) {
        k.isText = true;
        k.text = value.toString();
        if (withSortKey && localeSorting)
            k.sortKey = collator.sortKey(k.text);
    } else {
        k.value = std::move(value);
    }
    return k;
}

std::vector<ChildItemComparator::Key> ChildItemComparator::keys(const QVector<ModelItem*>& items,
                                                                bool withSortKeys) const
{
    std::vector<Key> out;
    out.reserve(items.size());
    // A large listing's items wait on memory more than they compute.
    constexpr int ahead = 4;
    const int count = items.size();
    for (int n = 0; n < count; ++n) {
        if (n + ahead < count)
            items.at(n + ahead)->prefetch();
        out.push_back(key(items.at(n), false));
    }
    if (withSortKeys && localeSorting)
        makeSortKeys(out);
    return out;
}

const QCollator& ChildItemComparator::threadCollator() const
{
    struct Kept
    {
        QCollator collator;
        bool made = false;
    };
    thread_local Kept kept;
    QCollator& c = kept.collator;
    if (!kept.made || c.numericMode() != collator.numericMode()
        || c.caseSensitivity() != collator.caseSensitivity()
        || c.ignorePunctuation() != collator.ignorePunctuation()
        || c.locale() != collator.locale()) {
        c = QCollator(collator.locale());
        c.setNumericMode(collator.numericMode());
        c.setCaseSensitivity(collator.caseSensitivity());
        c.setIgnorePunctuation(collator.ignorePunctuation());
        kept.made = true;
    }
    return c;
}

void ChildItemComparator::makeSortKeys(std::vector<Key>& keys) const
{
    const size_t count = keys.size();
    const int parts = count < sharedWorkMinimum ? 1 : WorkShare::parts();
    if (parts == 1) {
        for (Key& k : keys) {
            if (k.isText)
                k.sortKey = collator.sortKey(k.text);
        }
        return;
    }
    WorkShare::run(parts, [&](int part) {
        const QCollator& c = threadCollator();
        const size_t end = count * size_t(part + 1) / size_t(parts);
        for (size_t i = count * size_t(part) / size_t(parts); i < end; ++i) {
            if (keys[i].isText)
                keys[i].sortKey = c.sortKey(keys[i].text);
        }
    });
}

ChildItemComparator::Order ChildItemComparator::sorted(const std::vector<Key>& keys) const
{
    const size_t count = keys.size();
    // Text and place comparisons read nothing but the keys; other values
    // may convert through code of plug-ins, which stays on this thread.
    const bool pure = std::all_of(keys.cbegin(), keys.cend(), [this](const Key& k) {
        return k.isText || (k.place && !favoritesByValue);
    });
    const int parts = count < sharedWorkMinimum || !pure ? 1 : WorkShare::parts();
    if (parts > 1) {
        std::vector<Head> heads;
        if (makeHeads(keys, parts, &heads)) {
            const bool ascending = sortOrder == Model::SortAscending;
            const auto before = [&](const Head& a, const Head& b) {
                if (a.group != b.group)
                    return a.group < b.group;
                if (a.first != b.first)
                    return ascending ? a.first < b.first : a.first > b.first;
                if (a.second != b.second)
                    return ascending ? a.second < b.second : a.second > b.second;
                return (*this)(keys[a.index], keys[b.index]);
            };
            sortInParts(heads, before, parts);
            Order order(count);
            for (size_t i = 0; i < count; ++i)
                order[i] = &keys[heads[i].index];
            return order;
        }
    }
    Order order(count);
    for (size_t i = 0; i < count; ++i)
        order[i] = &keys[i];
    if (parts == 1) {
        std::stable_sort(order.begin(), order.end(), std::cref(*this));
        return order;
    }
    // The collator sets itself up on its first comparison: here, before
    // the threads share it.
    collator.compare(QStringLiteral("a"), QStringLiteral("b"));
    sortInParts(order, std::cref(*this), parts);
    return order;
}

bool ChildItemComparator::makeHeads(const std::vector<Key>& keys, int parts,
                                    std::vector<Head>* heads) const
{
    // Names compared as they are, by groups that need no look-up to rank;
    // ".." goes first whatever it is.
    if (localeSorting || (sortOrder != Model::SortAscending && sortOrder != Model::SortDescending))
        return false;
    const auto groupOf = [this](const Key& k) {
        return k.dotDot ? 0 : kindRank(k.type, archivesFirst, foldersFirst) + 1;
    };
    constexpr int groups = 4;
    for (const Key& k : keys) {
        if (!k.isText || k.place || (!k.dotDot && kindRank(k.type, archivesFirst, foldersFirst) < 0))
            return false;
    }

    // What all names of a group begin with: only what follows it tells
    // them apart. Names that begin alike, as a camera's do, would else tie
    // in every head.
    const size_t count = keys.size();
    std::vector<std::array<const Key*, groups>> shortest(static_cast<size_t>(parts));
    std::vector<std::array<int, groups>> common(static_cast<size_t>(parts));
    WorkShare::run(parts, [&](int part) {
        std::array<const Key*, groups>& firstOf = shortest[size_t(part)];
        std::array<int, groups>& length = common[size_t(part)];
        firstOf.fill(nullptr);
        length.fill(0);
        const size_t end = count * size_t(part + 1) / size_t(parts);
        for (size_t i = count * size_t(part) / size_t(parts); i < end; ++i) {
            const Key& k = keys[i];
            const int g = groupOf(k);
            if (!firstOf[size_t(g)]) {
                firstOf[size_t(g)] = &k;
                length[size_t(g)] = int(k.text.size());
                continue;
            }
            length[size_t(g)] = commonLength(firstOf[size_t(g)]->text, k.text,
                                             std::min(length[size_t(g)], int(k.text.size())));
        }
    });
    std::array<int, groups> skip{};
    for (int g = 0; g < groups; ++g) {
        const Key* first = nullptr;
        int length = 0;
        for (int part = 0; part < parts; ++part) {
            const Key* k = shortest[size_t(part)][size_t(g)];
            if (!k)
                continue;
            const int partLength = common[size_t(part)][size_t(g)];
            if (!first) {
                first = k;
                length = partLength;
                continue;
            }
            length = commonLength(first->text, k->text, std::min(length, partLength));
        }
        skip[size_t(g)] = length;
    }

    // Eight units after that, packed so that unsigned order is the order
    // of the units; a shorter name's missing units are zeros, so it goes
    // before the names it begins. ".." is left to the full comparison.
    heads->resize(count);
    WorkShare::run(parts, [&](int part) {
        const size_t end = count * size_t(part + 1) / size_t(parts);
        for (size_t i = count * size_t(part) / size_t(parts); i < end; ++i) {
            const Key& k = keys[i];
            Head& h = (*heads)[i];
            h.group = quint32(groupOf(k));
            h.index = quint32(i);
            h.first = 0;
            h.second = 0;
            if (k.dotDot)
                continue;
            const int from = skip[h.group];
            const int size = int(k.text.size());
            // constData(), unlike utf16(), never writes to the string.
            const QChar* units = k.text.constData();
            for (int n = 0; n < 8; ++n) {
                const quint64 unit = from + n < size ? units[from + n].unicode() : 0;
                if (n < 4)
                    h.first |= unit << (16 * (3 - n));
                else
                    h.second |= unit << (16 * (7 - n));
            }
        }
    });
    return true;
}

bool ChildItemComparator::operator()(const ModelItem* a, const ModelItem* b) const
{
    return (*this)(key(const_cast<ModelItem*>(a), false), key(const_cast<ModelItem*>(b), false));
}

bool ChildItemComparator::operator()(const Key& a, const Key& b) const
{
    if (a.dotDot != b.dotDot)
        return a.dotDot;
    if (a.place != b.place)
        return a.place;
    if (a.place && !favoritesByValue)
        return a.placeOrder < b.placeOrder;
    if (!a.place) {
        const int k = compareByKind(a.type, b.type, archivesFirst, foldersFirst);
        if (k != 0)
            return k < 0;
    }
    return valueBefore(a, b);
}

bool ChildItemComparator::valueBefore(const Key& a, const Key& b) const
{
    int c;
    if (a.isText && b.isText) {
        if (a.sortKey && b.sortKey)
            c = a.sortKey->compare(*b.sortKey);
        else if (!localeSorting)
            c = a.text.compare(b.text); // what the C collator does, without its set-up checks
        else
            c = collator.compare(a.text, b.text);
    } else {
        c = compareVariants(a.isText ? QVariant(a.text) : a.value,
                            b.isText ? QVariant(b.text) : b.value);
    }
    if (sortOrder == Model::SortAscending)
        return c < 0;
    if (sortOrder == Model::SortDescending)
        return c > 0;
    return false;
}

} // namespace Marlin
