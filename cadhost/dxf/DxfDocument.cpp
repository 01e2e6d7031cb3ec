// The lossless DXF document: reading a file, its header and the entities' tags.
#include "cadhost/dxf/DxfDocument.h"

#include "DocumentData.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace dxf {

using namespace detail;

void detail::adviseLargePages(void* data, std::size_t bytes) {
#ifdef __linux__
    // The buffer's start is rounded up and its end rounded down to 2 MiB boundaries, so only whole
    // large pages inside it are advised. For example, with data at 0x1000 and 5 MiB of bytes, from
    // is 0x200000 and to is 0x400000, so 2 MiB are advised. A buffer that spans no whole 2 MiB
    // page gets no call, and madvise's result is not checked.
    constexpr std::uintptr_t kLarge = std::uintptr_t(2) << 20;
    const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(data) + kLarge - 1) & ~(kLarge - 1);
    const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kLarge - 1);
    if (to > from)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    // On other platforms the call does nothing.
    Q_UNUSED(data);
    Q_UNUSED(bytes);
#endif
}

// The message reaches std::runtime_error as UTF-8 through toStdString(). The line is kept apart
// for line().
DxfError::DxfError(const QString& message, qint64 line)
    : std::runtime_error(message.toStdString()), line_(line) {}

// --- Entity ---

QString Entity::type() const {
    // The type is group 0's trimmed value, read as Latin-1.
    return QString::fromLatin1(typeView());
}

// The handle is upper case and is empty for the header record or for a record without a handle
// tag.
QString Entity::handle() const {
    return QString::fromLatin1(d_->handleOf(record_));
}

QString Entity::layer() const {
    return string(8, QStringLiteral("0"));
}

bool Entity::isErased() const {
    return d_->records[record_].flags & Erased;
}

bool Entity::has(int code) const {
    // The search starts at tag 1, so group 0 (the type) never counts as the code asked for. The
    // accessors below do the same.
    return d_->find(record_, code, 1) >= 0;
}

QString Entity::string(int code, const QString& fallback) const {
    const detail::DocumentData& d = *d_;
    const qsizetype i = d.find(record_, code, 1);
    // Only the first occurrence of the group is read.
    return i < 0 ? fallback : d.decode(d.value(record_, i));
}

double Entity::real(int code, double fallback) const {
    const detail::DocumentData& d = *d_;
    const qsizetype i = d.find(record_, code, 1);
    // An absent group and a value that does not parse both give fallback.
    return i < 0 ? fallback : parseReal(d.value(record_, i)).value_or(fallback);
}

qint64 Entity::integer(int code, qint64 fallback) const {
    const detail::DocumentData& d = *d_;
    const qsizetype i = d.find(record_, code, 1);
    return i < 0 ? fallback : parseInteger(d.value(record_, i)).value_or(fallback);
}

QStringList Entity::strings(int code) const {
    const detail::DocumentData& d = *d_;
    QStringList out;
    const qsizetype n = d.tagCount(record_);
    for (qsizetype i = 1; i < n; ++i)
        if (d.code(record_, i) == code)
            out << d.decode(d.value(record_, i));
    return out;
}

std::vector<double> Entity::reals(int code) const {
    const detail::DocumentData& d = *d_;
    std::vector<double> out;
    const qsizetype n = d.tagCount(record_);
    for (qsizetype i = 1; i < n; ++i)
        if (d.code(record_, i) == code)
            out.push_back(parseReal(d.value(record_, i)).value_or(0));
    return out;
}

Point Entity::point(int xCode) const {
    // For example, xCode 11 reads groups 11, 21 and 31.
    return {real(xCode), real(xCode + 10), real(xCode + 20)};
}

std::optional<QByteArray> Entity::rawValue(int code) const {
    // The bytes are copied out of the view, so the result outlives later edits.
    if (const auto raw = rawView(code))
        return raw->toByteArray();
    return std::nullopt;
}

QByteArrayView Entity::typeView() const {
    // The view points into the file buffer or into the record's own tags, so it goes stale when
    // the entity is edited.
    return trimmed(d_->value(record_, 0));
}

QByteArrayView Entity::handleView() const {
    const qsizetype i = d_->handleTag(record_);
    return i < 0 ? QByteArrayView() : trimmed(d_->value(record_, i));
}

std::optional<QByteArrayView> Entity::rawView(int code) const {
    const qsizetype i = d_->find(record_, code, 1);
    if (i < 0)
        return std::nullopt;
    return d_->value(record_, i);
}

std::vector<LwVertex> Entity::lwVertices() const {
    const detail::DocumentData& d = *d_;
    std::vector<LwVertex> out;
    const qsizetype n = d.tagCount(record_);
    // A 20 or 42 that comes before any 10 is ignored, and a later 20 overwrites the last vertex's
    // y. A vertex without a 20 keeps y 0.
    for (qsizetype i = 1; i < n; ++i) {
        const int c = d.code(record_, i);
        if (c == 10)
            out.push_back(LwVertex{parseReal(d.value(record_, i)).value_or(0), 0, 0});
        else if (c == 20 && !out.empty())
            out.back().y = parseReal(d.value(record_, i)).value_or(0);
        else if (c == 42 && !out.empty())
            out.back().bulge = parseReal(d.value(record_, i)).value_or(0);
    }
    return out;
}

int Entity::textAlignment() const {
    const QByteArrayView type = typeView();
    const qint64 h = integer(72, 0);
    // ATTRIB and ATTDEF take their vertical code from 74; other types take it from 73.
    const qint64 v = integer(type == "ATTRIB" || type == "ATTDEF" ? 74 : 73, 0);
    if (v >= 1 && v <= 3 && h >= 0 && h <= 2)
        return int((3 - v) * 3 + 6 + h);
    return (h >= 0 && h <= 5) ? int(h) : 0;
}

QString Entity::textContents() const {
    if (typeView() != "MTEXT")
        return string(1);
    QString head, tail;
    const int n = tagCount();
    // The group 3 chunks are joined in file order, and the last group 1 found ends the text.
    for (int i = 1; i < n; ++i) {
        if (codeAt(i) == 3)
            head += stringAt(i);
        else if (codeAt(i) == 1)
            tail = stringAt(i);
    }
    return head + tail;
}

int Entity::tagCount() const {
    // The count is narrowed to int.
    return int(d_->tagCount(record_));
}

int Entity::codeAt(int i) const {
    return d_->code(record_, i);
}

QString Entity::stringAt(int i) const {
    return d_->decode(d_->value(record_, i));
}

double Entity::realAt(int i, double fallback) const {
    return parseReal(d_->value(record_, i)).value_or(fallback);
}

qint64 Entity::integerAt(int i, qint64 fallback) const {
    return parseInteger(d_->value(record_, i)).value_or(fallback);
}

std::vector<Entity> Entity::attached() const {
    std::vector<Entity> out;
    // Only POLYLINE and INSERT owners have a seqEnd; for every other record the list stays empty.
    const std::uint32_t end = d_->records[record_].seqEnd;
    if (end == kNone)
        return out;
    for (std::uint32_t r = record_ + 1; r < end; ++r)
        if (!(d_->records[r].flags & Erased) && trimmed(d_->value(r, 0)) != "SEQEND")
            out.push_back(Entity(d_, r));
    return out;
}

// --- Document ---

Document::Document() : d_(std::make_unique<Impl>()) {}
Document::Document(std::unique_ptr<Impl> impl) : d_(std::move(impl)) {}
Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

Document Document::load(const QString& path) {
    // load() and recover() differ only in the recovering flag passed to read().
    return read(readFile(path), QFileInfo(path).fileName(), false);
}

Document Document::recover(const QString& path) {
    return read(readFile(path), QFileInfo(path).fileName(), true);
}

QByteArray Document::readFile(const QString& path) {
    QFile f(path);
    const QFileInfo info(path);
    const QString name = info.fileName();
    // A device or a pipe could block the open or never end.
    if (info.exists() && !info.isFile())
        throw DxfError(QCoreApplication::translate("dxf", "%1: not a file").arg(name));
    if (!f.open(QIODevice::ReadOnly))
        throw DxfError(
            QCoreApplication::translate("dxf", "%1: cannot open the file: %2").arg(name, f.errorString()));
    if (f.size() > kMaxFileSize)
        throw DxfError(
            QCoreApplication::translate("dxf", "%1: the file is too large (2 GiB or more)").arg(name));
    // Read into room of the file's size: reading to the end in growing steps would leave the buffer
    // with a third more room than the drawing, held as long as the drawing is open.
    QByteArray bytes(qsizetype(f.size()), Qt::Uninitialized);
    adviseLargePages(bytes.data(), std::size_t(bytes.size()));
    // An empty file skips the read. A failed read returns -1, which truncates the buffer to
    // nothing before the error is thrown below.
    const qint64 got = bytes.isEmpty() ? 0 : f.read(bytes.data(), bytes.size());
    bytes.truncate(qsizetype(std::max<qint64>(got, 0)));
    // A file that grew since its size was taken: the rest as well.
    if (got >= 0 && !f.atEnd())
        bytes += f.readAll();
    // Errors are checked after the extra read, so a failure in either step throws.
    if (got < 0 || f.error() != QFileDevice::NoError)
        throw DxfError(
            QCoreApplication::translate("dxf", "%1: cannot read the file: %2").arg(name, f.errorString()));
    return bytes;
}

Document Document::fromBytes(QByteArray bytes, const QString& sourceName) {
    return read(std::move(bytes), sourceName, false);
}

Document Document::recoverBytes(QByteArray bytes, const QString& sourceName) {
    return read(std::move(bytes), sourceName, true);
}

const std::vector<Repair>& Document::repairs() const {
    return d_->repairs;
}

Document Document::read(QByteArray bytes, const QString& sourceName, bool recovering) {
    auto d = std::make_unique<Impl>();
    d->sourceName = sourceName;
    d->recovering = recovering;
    // The size is checked before the bytes are moved in, and an empty buffer is refused before
    // parse() sees it.
    if (bytes.size() > kMaxFileSize)
        d->fail(QCoreApplication::translate("dxf", "the file is too large (2 GiB or more)"), 0);
    d->buf = std::move(bytes);
    if (d->buf.isEmpty())
        d->fail(QCoreApplication::translate("dxf", "the file is empty"), 1);
    d->parse();
    d->analyse();
    // Without repairs, toBytes() gives the buffer as read, so its size is the output size.
    d->outputSize = d->buf.size();
    // recovering is cleared before any serialising, so later reads of the document behave as
    // load() does.
    d->recovering = false;
    if (d->repairs.empty())
        return Document(std::move(d));
    d->modified = true;
    Document repaired(std::move(d));
    // Repairs add or drop bytes, so the size is measured by writing the whole drawing once, and it
    // is checked against the limit again.
    repaired.d_->outputSize = repaired.toBytes().size();
    if (repaired.d_->outputSize > kMaxFileSize)
        repaired.d_->fail(QCoreApplication::translate("dxf", "the file is too large (2 GiB or more)"), 0);
    return repaired;
}

QByteArrayView Document::bytesAsRead() const {
    return d_->buf;
}

bool Document::isModified() const {
    return d_->modified;
}

QString Document::version() const {
    return d_->version;
}

bool Document::isUtf8() const {
    return d_->strings.isUtf8();
}

qsizetype Document::maxStringBytes() const {
    // R2000 ($ACADVER AC1015) raised the limit; a file without a version reads as R12.
    const QString& v = d_->version;
    // The size of 6 and the "AC" prefix leave four digits after it, so the string comparison
    // orders versions by number. For example, "AC1018" is at least "AC1015", while an empty or odd
    // version falls back to the R12 limit.
    const bool r2000 = v.size() == 6 && v.startsWith(QLatin1String("AC")) && v >= QLatin1String("AC1015");
    return r2000 ? kMaxStringBytes : kMaxR12StringBytes;
}

QString Document::codePage() const {
    return d_->codePage;
}

std::optional<QString> Document::headerVariable(const QString& name) const {
    const Impl& d = *d_;
    if (d.headerRecord == kNone)
        return std::nullopt;
    const QByteArray key = name.toLatin1();
    const qsizetype n = d.tagCount(d.headerRecord);
    // A group 9 names a variable and the tag after it holds its value; the i + 1 < n bound makes
    // sure that tag exists. The first match wins.
    for (qsizetype i = 0; i + 1 < n; ++i)
        if (d.code(d.headerRecord, i) == 9 && trimmed(d.value(d.headerRecord, i)) == key)
            return d.decode(d.value(d.headerRecord, i + 1));
    return std::nullopt;
}

std::vector<Entity> Document::entities() const {
    std::vector<Entity> out;
    // The reserve uses entityBound(), which counts erased records too, so it may be more than
    // needed.
    out.reserve(entityBound());
    forEachEntity([&out](const Entity& e) { out.push_back(e); });
    return out;
}

void Document::forEachEntity(const std::function<void(const Entity&)>& visit) const {
    // ENTITIES records come first, in file order, then copies; erased records are skipped in both
    // lists.
    for (const std::vector<std::uint32_t>* list : {&d_->entityRecords, &d_->copies})
        for (std::uint32_t r : *list)
            if (!(d_->records[r].flags & Erased))
                visit(Entity(d_.get(), r));
}

std::size_t Document::entityBound() const {
    return d_->entityRecords.size() + d_->copies.size();
}

std::vector<Entity> Document::blockEntities() const {
    std::vector<Entity> out;
    out.reserve(d_->blockRecords.size());
    for (std::uint32_t r : d_->blockRecords)
        out.push_back(Entity(d_.get(), r));
    return out;
}

namespace {
// The records of one section in file order, without its SECTION and ENDSEC, erased and attached ones.
template <class Section>
std::vector<Entity> sectionRecords(const detail::DocumentData& d, Section section, auto make) {
    std::vector<Entity> out;
    // Only records read from the file are scanned, so records added later do not appear here.
    for (std::uint32_t r = 0; r < d.originalRecords; ++r) {
        const Record& rec = d.records[r];
        if (rec.section != section || (rec.flags & (Erased | Attached)))
            continue;
        const QByteArrayView type = trimmed(d.value(r, 0));
        if (type != "SECTION" && type != "ENDSEC")
            out.push_back(make(r));
    }
    return out;
}
} // namespace

std::vector<Entity> Document::tableRecords() const {
    return sectionRecords(*d_, Section::Tables, [this](std::uint32_t r) { return Entity(d_.get(), r); });
}

std::vector<Entity> Document::blockSection() const {
    return sectionRecords(*d_, Section::Blocks, [this](std::uint32_t r) { return Entity(d_.get(), r); });
}

std::vector<Entity> Document::objectRecords() const {
    return sectionRecords(*d_, Section::Objects, [this](std::uint32_t r) { return Entity(d_.get(), r); });
}

Entity Document::findByHandle(const QString& handle) const {
    // The handle index is built on first use. The key is trimmed, in upper case and Latin-1,
    // matching the form handleOf() stores.
    d_->buildIndex();
    const auto it = d_->byHandle.constFind(handle.trimmed().toUpper().toLatin1());
    return it == d_->byHandle.cend() ? Entity() : Entity(d_.get(), it.value());
}

std::optional<QStringView> upperHandle(QByteArrayView handle, std::array<char16_t, 16>& buf) {
    // Handles longer than the 16-character buffer are refused.
    if (handle.size() > qsizetype(buf.size()))
        return std::nullopt;
    for (qsizetype i = 0; i < handle.size(); ++i) {
        const char c = handle[i];
        // Lower-case letters are raised, and upper-case letters and digits are kept. For example,
        // "1a2F" gives "1A2F", while "1-2" gives nullopt. An empty handle gives an empty view.
        if (c >= 'a' && c <= 'z')
            buf[i] = char16_t(c - 'a' + 'A');
        else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            buf[i] = char16_t(c);
        else
            return std::nullopt;
    }
    return QStringView(buf.data(), handle.size());
}

} // namespace dxf
