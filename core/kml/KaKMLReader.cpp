#include "KaKMLReader.h"
#include "KaConfigIni.h"
#include "KaFolder.h"
#include "KaKMLObject.h"
#include "KaMultiGeometryFeature.h"
#include <QByteArray>
#include <QFile>
#include <QTextCodec>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <set>
#include <vector>

namespace KaKML
{
namespace
{
bool startsWith(const char* p, const char* end, const char* prefix)
{
    size_t n = std::strlen(prefix);
    return size_t(end - p) >= n && std::memcmp(p, prefix, n) == 0;
}

const char* find(const char* p, const char* end, const char* needle)
{
    size_t n = std::strlen(needle);
    for (; p + n <= end; ++p) {
        if (std::memcmp(p, needle, n) == 0)
            return p;
    }
    return nullptr;
}

bool isParserSpace(char c)
{
    return rapidxml::internal::lookup_tables<0>::lookup_whitespace[static_cast<unsigned char>(c)];
}

bool isElementNameChar(char c)
{
    return rapidxml::internal::lookup_tables<0>::lookup_node_name[static_cast<unsigned char>(c)];
}

bool isAttributeNameChar(char c)
{
    return rapidxml::internal::lookup_tables<0>::lookup_attribute_name[static_cast<unsigned char>(c)];
}

// One element tag of the text.
struct Tag
{
    enum Kind
    {
        Open,
        Close,
        Empty
    };
    Kind kind = Open;
    const char* begin = nullptr; // its '<'
    const char* end = nullptr;   // past its '>'
    const char* name = nullptr;
    size_t nameSize = 0;
};

// Reads the element tags of a whole document in order and checks the text
// as the parser would (names, attributes, matching closing tags, nothing but
// blanks outside the root element), without recursion: any depth is counted
// and refused past the bound before an element is built. Also refused: a
// second root element, no root at all, and declarations (DTDs): KML needs
// none, and entity declarations are what expansion bombs and external-file
// references are made of. The text must be followed by a NUL byte and hold
// none (QByteArray's text is).
class TagReader
{
public:
    TagReader(const char* begin, const char* end, int maxDepth)
        : m_begin(begin)
        , m_end(end)
        , m_p(begin)
        , m_maxDepth(maxDepth)
    {
    }

    // The next tag; false at the end of the text and at the first fault.
    bool next(Tag& tag);
    int depth() const { return int(m_open.size()); }
    bool failed() const { return !error.isEmpty(); }

    // Filled when asked for: the prefixes bound to the KML namespace.
    std::set<std::string>* kmlPrefixes = nullptr;
    QString error;
    // True when the fault is one the parser would name (not well-formed XML).
    bool syntax = false;
    qint64 offset = -1;

private:
    // Each false at a fault (see fail) and moves past what it read.
    // Text between tags: only blanks outside the root element.
    bool skipText();
    // A processing instruction, comment or CDATA section.
    bool skipSection();
    // Past the last character of the element name that starts at name.
    const char* nameEnd(const char* name) const;
    bool readClosingTag(Tag& tag);
    // Moves q past the attributes, noting the KML namespace prefixes.
    bool skipAttributes(const char*& q);
    bool readOpeningTag(Tag& tag);
    // Each character reference in [from, to) (text or an attribute value)
    // well-formed and naming a character XML 1.0 allows: the parser would
    // turn "&#0;" or "&#;" into a NUL, which no XML document may hold.
    bool checkReferences(const char* from, const char* to);
    // False always: at the end of the text, with the fault of an unclosed
    // element or a missing root.
    bool checkEnd();

    bool fail(const char* at, const QString& message, bool isSyntax)
    {
        error = message;
        syntax = isSyntax;
        offset = at - m_begin;
        m_p = m_end;
        return false;
    }
    const char* skipSpace(const char* q) const
    {
        while (q < m_end && isParserSpace(*q))
            ++q;
        return q;
    }

    const char* const m_begin;
    const char* const m_end;
    const char* m_p;
    const int m_maxDepth;
    int m_roots = 0;
    std::vector<std::pair<const char*, size_t>> m_open;
};

bool isKmlNamespace(const char* value, size_t size)
{
    const std::string uri(value, size);
    return uri.rfind("http://www.opengis.net/kml/", 0) == 0 || uri.rfind("http://earth.google.com/kml/", 0) == 0;
}

bool TagReader::next(Tag& tag)
{
    while (m_p < m_end) {
        if (*m_p != '<') {
            if (!skipText())
                return false;
            continue;
        }
        if (startsWith(m_p, m_end, "<?") || startsWith(m_p, m_end, "<!--") || startsWith(m_p, m_end, "<![CDATA[")) {
            if (!skipSection())
                return false;
            continue;
        }
        if (startsWith(m_p, m_end, "<!"))
            return fail(m_p, QStringLiteral("document type declarations are not accepted in KML files"), false);
        return m_p[1] == '/' ? readClosingTag(tag) : readOpeningTag(tag);
    }
    return checkEnd();
}

bool TagReader::skipText()
{
    const char* lt = static_cast<const char*>(std::memchr(m_p, '<', size_t(m_end - m_p)));
    if (!lt)
        lt = m_end;
    if (m_open.empty()) {
        for (const char* q = m_p; q < lt; ++q) {
            if (!isParserSpace(*q))
                return fail(q, QStringLiteral("expected <"), true);
        }
    }
    if (!checkReferences(m_p, lt))
        return false;
    m_p = lt;
    return true;
}

bool TagReader::checkReferences(const char* from, const char* to)
{
    const char* q = from;
    while ((q = static_cast<const char*>(std::memchr(q, '&', size_t(to - q)))) != nullptr) {
        if (q + 1 >= to || q[1] != '#') {
            ++q;
            continue;
        }
        const char* r = q + 2;
        const bool hex = r < to && *r == 'x';
        if (hex)
            ++r;
        const char* digits = r;
        quint32 code = 0;
        for (; r < to; ++r) {
            int digit = -1;
            if (*r >= '0' && *r <= '9')
                digit = *r - '0';
            else if (hex && *r >= 'a' && *r <= 'f')
                digit = *r - 'a' + 10;
            else if (hex && *r >= 'A' && *r <= 'F')
                digit = *r - 'A' + 10;
            if (digit < 0)
                break;
            // Past the last character the number no longer matters.
            code = std::min<quint32>(code * (hex ? 16 : 10) + quint32(digit), 0x110000);
        }
        const QString reference = QString::fromLatin1(q, int(std::min<ptrdiff_t>(r - q + 1, 16)));
        if (r == digits || r >= to || *r != ';')
            return fail(q, QStringLiteral("malformed character reference %1").arg(reference), true);
        const bool allowed = code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF)
                             || (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
        if (!allowed)
            return fail(q, QStringLiteral("character reference %1 names a character XML does not allow").arg(reference),
                        true);
        q = r + 1;
    }
    return true;
}

bool TagReader::skipSection()
{
    const char* p = m_p;
    const bool instruction = p[1] == '?';
    const bool comment = !instruction && p[2] == '-';
    const char* close = instruction ? find(p + 2, m_end, "?>")
                        : comment   ? find(p + 4, m_end, "-->")
                                    : find(p + 9, m_end, "]]>");
    if (!close)
        return fail(m_end, QStringLiteral("unexpected end of data"), true);
    m_p = close + (instruction ? 2 : 3);
    return true;
}

const char* TagReader::nameEnd(const char* name) const
{
    const char* q = name;
    while (q < m_end && isElementNameChar(*q))
        ++q;
    return q;
}

bool TagReader::readClosingTag(Tag& tag)
{
    const char* p = m_p;
    const char* name = p + 2;
    const char* q = nameEnd(name);
    const size_t nameSize = size_t(q - name);
    if (m_open.empty())
        return fail(name, QStringLiteral("expected element name"), true);
    if (m_open.back().second != nameSize || std::memcmp(m_open.back().first, name, nameSize) != 0)
        return fail(q, QStringLiteral("invalid closing tag name"), true);
    q = skipSpace(q);
    if (q >= m_end || *q != '>')
        return fail(q, QStringLiteral("expected >"), true);
    m_open.pop_back();
    tag = Tag{Tag::Close, p, q + 1, name, nameSize};
    m_p = q + 1;
    return true;
}

bool TagReader::skipAttributes(const char*& q)
{
    while (q < m_end && isAttributeNameChar(*q)) {
        const char* attribute = q;
        while (q < m_end && isAttributeNameChar(*q))
            ++q;
        const char* attributeEnd = q;
        q = skipSpace(q);
        if (q >= m_end || *q != '=')
            return fail(q, QStringLiteral("expected ="), true);
        q = skipSpace(q + 1);
        if (q >= m_end || (*q != '"' && *q != '\''))
            return fail(q, QStringLiteral("expected ' or \""), true);
        const char* close = static_cast<const char*>(std::memchr(q + 1, *q, size_t(m_end - q - 1)));
        if (!close)
            return fail(m_end, QStringLiteral("expected ' or \""), true);
        if (!checkReferences(q + 1, close))
            return false;
        if (kmlPrefixes && attributeEnd - attribute > 6 && std::memcmp(attribute, "xmlns:", 6) == 0
            && isKmlNamespace(q + 1, size_t(close - q - 1)))
            kmlPrefixes->insert(std::string(attribute + 6, size_t(attributeEnd - attribute - 6)));
        q = skipSpace(close + 1);
    }
    return true;
}

bool TagReader::readOpeningTag(Tag& tag)
{
    const char* p = m_p;
    const char* name = p + 1;
    const char* q = nameEnd(name);
    const size_t nameSize = size_t(q - name);
    if (nameSize == 0)
        return fail(q, QStringLiteral("expected element name"), true);
    q = skipSpace(q);
    if (!skipAttributes(q))
        return false;
    Tag::Kind kind = Tag::Open;
    if (q + 1 < m_end && q[0] == '/' && q[1] == '>') {
        kind = Tag::Empty;
        ++q;
    } else if (q >= m_end || *q != '>') {
        return fail(q, QStringLiteral("expected >"), true);
    }
    if (m_open.empty() && ++m_roots > 1)
        return fail(p, QStringLiteral("a second root element"), false);
    if (kind == Tag::Open) {
        m_open.emplace_back(name, nameSize);
        if (int(m_open.size()) > m_maxDepth)
            return fail(p, QStringLiteral("elements are nested deeper than %1 levels").arg(m_maxDepth), false);
    }
    tag = Tag{kind, p, q + 1, name, nameSize};
    m_p = q + 1;
    return true;
}

bool TagReader::checkEnd()
{
    if (!m_open.empty())
        return fail(m_end, QStringLiteral("unexpected end of data"), true);
    if (m_roots == 0)
        return fail(m_end, QStringLiteral("no root element"), false);
    return false;
}

// The declared encoding; empty when there is no declaration.
QByteArray declaredEncoding(const QByteArray& text)
{
    if (!text.startsWith("<?xml"))
        return QByteArray();
    const int close = text.indexOf("?>");
    const QByteArray declaration = text.left(close < 0 ? 0 : close);
    const int at = declaration.indexOf("encoding");
    if (at < 0)
        return QByteArray();
    int quote = at + 8;
    while (quote < declaration.size() && declaration[quote] != '"' && declaration[quote] != '\'')
        ++quote;
    if (quote >= declaration.size())
        return QByteArray();
    const int end = declaration.indexOf(declaration[quote], quote + 1);
    return end < 0 ? QByteArray() : declaration.mid(quote + 1, end - quote - 1).trimmed().toLower();
}

// The offset of the first byte that is not part of well-formed UTF-8, or -1.
qint64 invalidUtf8At(const QByteArray& text)
{
    const auto* const begin = reinterpret_cast<const unsigned char*>(text.constData());
    const auto* const end = begin + text.size();
    const auto* p = begin;
    while (p < end) {
        // Mostly ASCII: eight bytes at a time.
        quint64 word = 0;
        if (end - p >= 8 && (std::memcpy(&word, p, 8), (word & 0x8080808080808080ull) == 0)) {
            p += 8;
            continue;
        }
        if (*p < 0x80) {
            ++p;
            continue;
        }
        int length = 0;
        unsigned int lowest = 0;
        if ((*p & 0xE0) == 0xC0) {
            length = 2;
            lowest = 0x80;
        } else if ((*p & 0xF0) == 0xE0) {
            length = 3;
            lowest = 0x800;
        } else if ((*p & 0xF8) == 0xF0) {
            length = 4;
            lowest = 0x10000;
        } else {
            return p - begin;
        }
        if (end - p < length)
            return p - begin;
        unsigned int code = *p & (0x7F >> length);
        for (int i = 1; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return p - begin;
            code = (code << 6) | (p[i] & 0x3F);
        }
        // Over-long forms, UTF-16 surrogates and values past Unicode.
        if (code < lowest || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
            return p - begin;
        p += length;
    }
    return -1;
}

// The parser works on UTF-8; files declaring another encoding (above all
// GB2312/GBK/GB18030 from Chinese systems) are converted first. Text that
// does not decode is refused rather than read with replacement characters,
// except that UTF-8 under another declaration (a file re-saved by an editor
// that kept the old declaration) is read as the UTF-8 it is.
bool convertToUtf8(QByteArray& text, QString& error)
{
    const QByteArray encoding = declaredEncoding(text);
    const bool utf8 = encoding.isEmpty() || encoding == "utf-8" || encoding == "utf8" || encoding == "us-ascii";
    if (!utf8) {
        QByteArray codecName = encoding;
        if (encoding == "gb2312" || encoding == "gbk" || encoding == "cp936" || encoding == "gb18030")
            codecName = "GB18030";
        QTextCodec* codec = QTextCodec::codecForName(codecName);
        if (!codec) {
            error = QStringLiteral("unsupported encoding %1").arg(QString::fromLatin1(encoding));
            return false;
        }
        QTextCodec::ConverterState state;
        const QString decoded = codec->toUnicode(text.constData(), text.size(), &state);
        // Not every codec counts what it could not decode; all put U+FFFD there.
        if (state.invalidChars == 0 && state.remainingChars == 0 && !decoded.contains(QChar::ReplacementCharacter)) {
            text = decoded.toUtf8();
            return true;
        }
    }
    const qint64 invalid = invalidUtf8At(text);
    if (invalid < 0)
        return true;
    error = utf8 ? QStringLiteral("the text is not valid UTF-8 (byte %1)").arg(invalid)
                 : QStringLiteral("the text is neither valid %1, as the file declares, nor UTF-8")
                       .arg(QString::fromLatin1(encoding));
    return false;
}

// The runs of text the parser is given, in order: the text without
// comments and processing instructions (but the declaration at the start),
// with CDATA sections as escaped text and every line end (CR LF or a lone
// CR) as one LF, as XML reads them. Each element's text is then one run,
// which the parser keeps as the element's value. take(run, size, consumed)
// is told how far the source has been read once the run is taken.
template <typename Take>
void forEachParsedRun(const char* begin, const char* end, Take take)
{
    static const char lineFeed = '\n';
    const char* p = begin;
    // One run of plain text up to the next mark, line ends made LF.
    auto plain = [&](const char* from, const char* to, bool escape) {
        while (from < to) {
            const char* run = from;
            while (from < to && *from != '\r' && !(escape && (*from == '&' || *from == '<')))
                ++from;
            if (from > run)
                take(run, size_t(from - run), from);
            if (from >= to)
                break;
            if (*from == '\r') {
                from += (from + 1 < to && from[1] == '\n') ? 2 : 1;
                take(&lineFeed, 1, from);
            } else {
                const bool amp = *from++ == '&';
                take(amp ? "&amp;" : "&lt;", amp ? 5 : 4, from);
            }
        }
    };
    while (p < end) {
        const char* mark = p;
        while (mark < end && *mark != '<' && *mark != '\r')
            ++mark;
        if (mark > p)
            take(p, size_t(mark - p), mark);
        p = mark;
        if (p >= end)
            break;
        if (*p == '\r') {
            const char* next = p + 1;
            while (next < end && *next != '<')
                ++next;
            plain(p, next, false);
            p = next;
            continue;
        }
        const bool comment = startsWith(p, end, "<!--");
        const bool cdata = !comment && startsWith(p, end, "<![CDATA[");
        const bool instruction = !comment && !cdata && p != begin && startsWith(p, end, "<?");
        const char* close = comment       ? find(p + 4, end, "-->")
                            : cdata       ? find(p + 9, end, "]]>")
                            : instruction ? find(p + 2, end, "?>")
                                          : nullptr;
        if (!close) {
            // Plain markup, or a section left open: the parser judges it.
            take(p, 1, p + 1);
            ++p;
            continue;
        }
        if (cdata)
            plain(p + 9, close, true);
        p = close + (instruction ? 2 : 3);
    }
}

// Rewrites the text for the parser (see forEachParsedRun) in the same
// buffer while the result is not longer than what has been read; a CDATA
// section that grows past that moves the rest to a new buffer.
void prepareForParsing(QByteArray& text)
{
    char* const begin = text.data();
    const char* const end = begin + text.size();
    char* write = begin;
    QByteArray copy;
    bool inPlace = true;
    forEachParsedRun(begin, end, [&](const char* run, size_t size, const char* consumed) {
        if (inPlace && write + size > consumed) {
            copy.reserve(int(write - begin) + int(end - consumed) + int(size) + 64);
            copy.append(begin, int(write - begin));
            inPlace = false;
        }
        if (!inPlace) {
            copy.append(run, int(size));
        } else {
            if (write != run)
                std::memmove(write, run, size);
            write += size;
        }
    });
    if (inPlace)
        text.truncate(int(write - begin));
    else
        text.swap(copy);
}

// Where in the source text the parser's offset lies.
qint64 sourceOffset(const QByteArray& source, qint64 offset)
{
    const char* const begin = source.constData();
    qint64 produced = 0;
    qint64 found = -1;
    forEachParsedRun(begin, begin + source.size(), [&](const char* run, size_t size, const char* consumed) {
        if (found >= 0)
            return;
        if (produced + qint64(size) > offset) {
            const bool inSource = run >= begin && run < begin + source.size();
            found = inSource ? (run - begin) + (offset - produced) : (consumed - begin) - 1;
        }
        produced += qint64(size);
    });
    return found >= 0 ? found : source.size();
}

template <typename Pass>
void timed(const char* label, Pass pass)
{
    const auto start = std::chrono::steady_clock::now();
    pass();
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    std::cout << label << " duration: " << double(elapsed.count()) / 1000000000.0 << " seconds" << std::endl;
}

constexpr int kParseFlags = rapidxml::parse_no_data_nodes | rapidxml::parse_validate_closing_tags;

// A single element that does not parse (never met: the whole text was checked first).
struct FragmentError
{
    const char* what;
    qint64 offset;
};

// Elements written with a prefix bound to the KML namespace mean the same as
// unprefixed ones; the names are rewritten in place (the prefix is skipped).
void stripKmlPrefixes(Element* element, const std::set<std::string>& prefixes)
{
    const char* name = element->name();
    const char* colon = static_cast<const char*>(std::memchr(name, ':', element->name_size()));
    if (colon && prefixes.count(std::string(name, colon - name)))
        element->name(colon + 1, element->name_size() - (colon + 1 - name));
    for (Element* child = element->first_node(); child; child = child->next_sibling()) {
        if (child->type() == rapidxml::node_element)
            stripKmlPrefixes(child, prefixes);
    }
}

// An element name where it stands in the text (not NUL-terminated).
struct Name
{
    const char* text = nullptr;
    size_t size = 0;
    bool is(const char* exact) const { return size == std::strlen(exact) && std::memcmp(text, exact, size) == 0; }
    bool isNoCase(const char* other) const { return EqualsNoCase(text, size, other); }
};

Name localName(const Tag& tag, const std::set<std::string>& prefixes)
{
    const char* colon = static_cast<const char*>(std::memchr(tag.name, ':', tag.nameSize));
    if (colon && prefixes.count(std::string(tag.name, size_t(colon - tag.name))))
        return {colon + 1, tag.nameSize - size_t(colon + 1 - tag.name)};
    return {tag.name, tag.nameSize};
}

// What an element is to the passes. Only the children of the kml element and
// of the Document and Folder elements reached that way are feature elements
// (matched by their exact names); a feature element reads its own styles.
enum class Role
{
    Ignored,
    Root,
    Container,
    Placemark,
    Overlay,
    Other
};

bool isFeature(Role role)
{
    return role == Role::Container || role == Role::Placemark || role == Role::Overlay;
}

// The parts of a feature element's style sheet, read before the features.
enum class PieceKind
{
    None,
    Style,
    Schema,
    StyleMap
};

// An open element during a walk over the document.
struct Frame
{
    Role role = Role::Other;
    Name name;
    Name rawName;
    const char* start = nullptr;    // its '<'
    const char* startEnd = nullptr; // past its start tag
    bool document = false;
    // First pass: the style sheet part this element is, and the feature
    // element it belongs to.
    PieceKind piece = PieceKind::None;
    const char* owner = nullptr;
    // Second pass: the folder of a container, its first name, description
    // and visibility children, and which of them this element is.
    KaFolder* folder = nullptr;
    std::pair<const char*, const char*> properties[3] = {};
    int propertyOf = -1;
};

const char* const kPropertyNames[3] = {"name", "description", "visibility"};

// Walks the tags of a checked document; onOpen sees each element with its
// role before its children, onClose after them with the end of its text.
template <typename OnOpen, typename OnClose>
void walk(const char* begin, const char* end, const std::set<std::string>& prefixes, OnOpen onOpen, OnClose onClose)
{
    TagReader reader(begin, end, KaKMLReader::kMaxDepth);
    std::vector<Frame> frames;
    Tag tag;
    while (reader.next(tag)) {
        if (tag.kind == Tag::Close) {
            Frame frame = frames.back();
            frames.pop_back();
            onClose(frame, tag.end, frames);
            continue;
        }
        Frame frame;
        frame.name = localName(tag, prefixes);
        frame.rawName = {tag.name, tag.nameSize};
        frame.start = tag.begin;
        frame.startEnd = tag.end;
        const Role parent = frames.empty() ? Role::Ignored : frames.back().role;
        if (frames.empty()) {
            frame.role = frame.name.isNoCase("kml") ? Role::Root : Role::Ignored;
        } else if (parent == Role::Root || parent == Role::Container) {
            if (frame.name.is("Document") || frame.name.is("Folder"))
                frame.role = Role::Container;
            else if (frame.name.is("Placemark"))
                frame.role = Role::Placemark;
            else if (frame.name.is("GroundOverlay") || frame.name.is("PhotoOverlay") || frame.name.is("ScreenOverlay"))
                frame.role = Role::Overlay;
        }
        frame.document = frame.role == Role::Container && frame.name.is("Document");
        onOpen(frame, frames);
        if (tag.kind == Tag::Empty)
            onClose(frame, tag.end, frames);
        else
            frames.push_back(frame);
    }
}

// Parses single elements of the document, one at a time, in one document
// whose memory is reused: the text of a placemark in place, anything read
// twice from a copy.
class Fragments
{
public:
    Fragments(char* base, const std::set<std::string>& prefixes)
        : m_base(base)
        , m_prefixes(prefixes)
    {
    }

    // The text cannot be read again afterwards.
    Element* inPlace(const char* from, const char* to)
    {
        char* first = m_base + (from - m_base);
        char* last = m_base + (to - m_base);
        const char saved = *last;
        *last = '\0';
        Element* element = parse(first, from);
        *last = saved;
        return element;
    }

    // origin: where in the document the copy's first byte stands.
    Element* copy(const QByteArray& text, const char* origin)
    {
        m_copy = text;
        return parse(m_copy.data(), origin);
    }

private:
    Element* parse(char* text, const char* origin)
    {
        m_document.clear();
        try {
            m_document.parse<kParseFlags>(text);
        } catch (const rapidxml::parse_error& error) {
            // The document was checked whole; an element alone parses.
            throw FragmentError{error.what(), qint64(origin - m_base) + (error.where<char>() - text)};
        }
        Element* element = m_document.first_node();
        if (element)
            stripKmlPrefixes(element, m_prefixes);
        return element;
    }

    char* const m_base;
    const std::set<std::string>& m_prefixes;
    rapidxml::xml_document<char> m_document;
    QByteArray m_copy;
};

QByteArray textOf(const char* from, const char* to)
{
    return QByteArray(from, int(to - from));
}

// A style sheet part of a feature element, where it stands in the text.
struct Piece
{
    const char* owner; // the feature element's '<'
    const char* from;
    const char* to;
    PieceKind kind;
};

// The styles, schemas and style maps of the feature elements, feature by
// feature in document order, each one's own before its children's: the
// order in which one walk down the tree reads them.
std::vector<Piece> collectPieces(const char* begin, const char* end, const std::set<std::string>& prefixes)
{
    std::vector<Piece> pieces;
    walk(
        begin, end, prefixes,
        [&](Frame& frame, const std::vector<Frame>& open) {
            if (open.empty() || !isFeature(open.back().role))
                return;
            const Frame& parent = open.back();
            if (frame.name.isNoCase("style"))
                frame.piece = PieceKind::Style;
            else if (frame.name.isNoCase("schema") && parent.document)
                frame.piece = PieceKind::Schema;
            else if (frame.name.isNoCase("stylemap"))
                frame.piece = PieceKind::StyleMap;
            frame.owner = parent.start;
        },
        [&](const Frame& frame, const char* to, std::vector<Frame>&) {
            if (frame.piece != PieceKind::None)
                pieces.push_back({frame.owner, frame.start, to, frame.piece});
        });
    std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) {
        return a.owner != b.owner ? a.owner < b.owner : a.from < b.from;
    });
    return pieces;
}

// The style maps (maps) or the styles and schemas into the context.
void readPieces(const std::vector<Piece>& pieces, bool maps, Fragments& fragments, KaKMLReadContext& context)
{
    for (const Piece& piece : pieces) {
        if ((piece.kind == PieceKind::StyleMap) != maps)
            continue;
        Element* element = fragments.copy(textOf(piece.from, piece.to), piece.from);
        if (!element)
            continue;
        switch (piece.kind) {
        case PieceKind::Style:
            KaKMLStyle().Scan(element, context);
            break;
        case PieceKind::Schema:
            KaKMLSchema().Scan(element, context);
            break;
        case PieceKind::StyleMap:
            KaKMLStyleMap().Scan2(element, context);
            break;
        case PieceKind::None:
            break;
        }
    }
}

// A container's folder read from its start tag and its first name,
// description and visibility children only, so that its features are not
// parsed with it.
void readContainerProperties(const Frame& frame, const char* to, Fragments& fragments, KaKMLReadContext& context)
{
    QByteArray element = textOf(frame.start, frame.startEnd);
    if (to != frame.startEnd) {
        for (const auto& property : frame.properties) {
            if (property.first)
                element += textOf(property.first, property.second);
        }
        element += "</" + QByteArray(frame.rawName.text, int(frame.rawName.size)) + '>';
    }
    if (Element* parsed = fragments.copy(element, frame.start))
        KaKMLFolder().ReadFeatureProperties(parsed, context, frame.folder);
}

// The folders and features into the context, each placemark parsed and
// built alone.
void buildFeatures(const char* begin, const char* end, const std::set<std::string>& prefixes, Fragments& fragments,
                   KaKMLReadContext& context)
{
    walk(
        begin, end, prefixes,
        [&](Frame& frame, std::vector<Frame>& open) {
            if (!open.empty() && open.back().role == Role::Container) {
                for (int i = 0; i < 3; ++i) {
                    if (!open.back().properties[i].first && frame.name.isNoCase(kPropertyNames[i]))
                        frame.propertyOf = i;
                }
            }
            if (frame.role != Role::Container)
                return;
            auto* folder = new KaFolder();
            folder->SetFolderType(frame.document ? KaFolder::E_FOLDER_DOCUMENT : KaFolder::E_FOLDER_FOLDER);
            ++context.folderCount;
            context.folderStack.top()->AsFolder()->AddChild(folder);
            context.folderStack.push(folder);
            frame.folder = folder;
        },
        [&](Frame& frame, const char* to, std::vector<Frame>& open) {
            if (frame.propertyOf >= 0 && !open.back().properties[frame.propertyOf].first)
                open.back().properties[frame.propertyOf] = {frame.start, to};
            if (frame.role == Role::Container) {
                readContainerProperties(frame, to, fragments, context);
                context.folderStack.pop();
            } else if (frame.role == Role::Placemark) {
                if (Element* parsed = fragments.inPlace(frame.start, to))
                    KaKMLPlacemark().Build(parsed, context);
            }
        });
}

// The three passes over the document, each a walk over its tags: the styles
// and schemas (Scan) and the style maps (Scan2) of the feature elements, then
// the folders and features (Build), each placemark parsed and built alone so
// that no more than one placemark's elements are ever held.
void readDocument(QByteArray& text, const std::set<std::string>& prefixes, KaKMLReadContext& context)
{
    const char* const begin = text.constData();
    const char* const end = begin + text.size();
    Fragments fragments(text.data(), prefixes);
    std::vector<Piece> pieces;
    timed("Scan", [&] {
        pieces = collectPieces(begin, end, prefixes);
        readPieces(pieces, false, fragments, context);
    });
    timed("Scan2", [&] { readPieces(pieces, true, fragments, context); });
    timed("Build", [&] { buildFeatures(begin, end, prefixes, fragments, context); });
}
}

KaKMLReadContext::KaKMLReadContext()
    : maxFileSize(KaKMLReader::defaultMaxFileSize())
{
}

qint64 KaKMLReader::defaultMaxFileSize()
{
    const qint64 megabytes =
        KaConfigIni::config(QStringLiteral("KML"), QStringLiteral("MaxFileSizeMB"), 512).toLongLong();
    return megabytes * 1024 * 1024;
}

namespace
{
// The file's text as UTF-8 without a byte-order mark; bomSize tells how many
// bytes of the file went before it.
bool loadSource(const QString& path, qint64 size, QByteArray& text, int& bomSize, QString& error)
{
    QFile input(path);
    if (!input.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Failed to open file: %1").arg(path);
        std::cerr << error.toStdString() << std::endl;
        return false;
    }
    text = input.read(size);
    input.close();
    if (text.startsWith("PK\x03\x04")) {
        error = QStringLiteral("%1 is a KMZ archive; only plain KML files are read").arg(path);
        return false;
    }
    bomSize = text.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    text.remove(0, bomSize);
    if (!convertToUtf8(text, error)) {
        error = QStringLiteral("%1: %2").arg(path, error);
        return false;
    }
    return true;
}

// The rewritten text is gone by the time an error is found in it; the few
// failed reads load the file again to name the byte in the file.
qint64 fileOffset(const QString& path, qint64 size, qint64 parsedOffset)
{
    QByteArray source;
    int bomSize = 0;
    QString ignored;
    if (!loadSource(path, size, source, bomSize, ignored))
        return parsedOffset;
    return bomSize + sourceOffset(source, parsedOffset);
}

void freeWhatWasBuilt(KaKMLReadContext& context)
{
    if (!context.folderStack.isEmpty())
        delete context.folderStack.first();
    context.folderStack.clear();
    context.idIndexMap.clear();
    delete context.styleSheet;
    context.styleSheet = nullptr;
    delete context.spatialIndex;
    context.spatialIndex = nullptr;
    context.sharedStyles.clear();
    context.defaultedStyles.clear();
    context.sharedTexts.clear();
    context.featureDefn = KaFeatureDefn();
    context.featureCount = 0;
    context.folderCount = 0;
}
}

bool KaKMLReader::Read(const QString& path, KaKMLReadContext& context)
{
    std::error_code code;
    const std::filesystem::path file(path.toStdString());
    // Only regular files: a FIFO or device would block or never end.
    if (!std::filesystem::is_regular_file(file, code)) {
        context.errorString = QStringLiteral("Failed to open file: %1").arg(path);
        std::cerr << context.errorString.toStdString() << std::endl;
        return false;
    }
    const auto size = std::filesystem::file_size(file, code);
    if (code || qint64(size) > context.maxFileSize) {
        context.errorString = QStringLiteral("The file %1 is larger than the %2 MB allowed for KML files")
                                  .arg(path)
                                  .arg(context.maxFileSize / (1024 * 1024));
        return false;
    }
    // A file too large for the memory left ends this read, not the program.
    try {
        return readFile(path, qint64(size), context);
    } catch (const std::bad_alloc&) {
        freeWhatWasBuilt(context);
        context.errorString = QStringLiteral("not enough memory to read %1").arg(path);
        context.errorOffset = -1;
        std::cerr << context.errorString.toStdString() << std::endl;
        return false;
    }
}

bool KaKMLReader::readFile(const QString& path, qint64 size, KaKMLReadContext& context)
{
    QByteArray text;
    int bomSize = 0;
    if (!loadSource(path, size, text, bomSize, context.errorString))
        return false;
    prepareForParsing(text);
    // The whole text is checked before anything is built; the prefixes bound
    // to the KML namespace anywhere in it hold for every element.
    std::set<std::string> prefixes;
    bool kmlRoot = false;
    // A NUL byte would end the parser's text early; it is never part of XML.
    if (const void* nul = std::memchr(text.constData(), 0, size_t(text.size()))) {
        context.errorOffset = fileOffset(path, size, static_cast<const char*>(nul) - text.constData());
        context.errorString = QStringLiteral("%1: a NUL byte is not allowed in an XML document at byte %2")
                                  .arg(path)
                                  .arg(context.errorOffset);
        return false;
    }
    {
        TagReader reader(text.constData(), text.constData() + text.size(), kMaxDepth);
        reader.kmlPrefixes = &prefixes;
        Tag tag;
        Tag root;
        while (reader.next(tag)) {
            if (!root.name)
                root = tag;
        }
        if (reader.failed()) {
            context.errorOffset = fileOffset(path, size, reader.offset);
            context.errorString = (reader.syntax ? QStringLiteral("%1 is not well-formed XML: %2 at byte %3")
                                                 : QStringLiteral("%1: %2 at byte %3"))
                                      .arg(path, reader.error)
                                      .arg(context.errorOffset);
            return false;
        }
        kmlRoot = localName(root, prefixes).isNoCase("kml");
    }

    auto* root = new KaFolder();
    root->SetFolderType(KaFolder::E_FOLDER_ROOT);
    context.folderStack.push(root);
    context.featureCount = 0;
    context.folderCount = 0;
    context.styleSheet = new KaStyleContext::KaStyleSheetContent();
    if (context.buildSpatialIndex)
        context.spatialIndex = new KaKMLSpatialIndex();
    if (!kmlRoot)
        return true;
    try {
        readDocument(text, prefixes, context);
    } catch (const FragmentError& error) {
        freeWhatWasBuilt(context);
        context.errorOffset = fileOffset(path, size, error.offset);
        context.errorString = QStringLiteral("%1 is not well-formed XML: %2 at byte %3")
                                  .arg(path, QString::fromLatin1(error.what))
                                  .arg(context.errorOffset);
        return false;
    }
    for (KaNode* node : qAsConst(context.idIndexMap)) {
        KaMultiGeometryFeature* feature = node->AsFeature();
        if (feature && feature->defnRef()->count() != context.featureDefn.count())
            feature->setFeatureDefn(context.featureDefn, false);
    }
    return true;
}
}
