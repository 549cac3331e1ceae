#include "KaKMLReader.h"
#include "KaConfigIni.h"
#include "KaFolder.h"
#include "KaKMLObject.h"
#include "KaMultiGeometryFeature.h"
#include <QByteArray>
#include <QFile>
#include <QTextCodec>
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

// The parser recurses once per level and the passes after it do too, so the
// nesting is measured first, on exactly the text the parser gets and with
// the parser's own character classes: a tag it reads one way must not be
// counted another way. Where the parser would stop with an error, the count
// stops too and the parser reports it; nothing before that point was
// deeper than counted. Declarations (DTDs) are refused here: KML needs none,
// and entity declarations are what expansion bombs and external-file
// references are made of. A document needs exactly one root element, and a
// NUL byte (which ends the parser's text early) is never part of one.
bool checkStructure(const char* p, const char* end, int maxDepth, QString& error, qint64& offset)
{
    const char* const begin = p;
    if (const void* nul = std::memchr(p, 0, size_t(end - p))) {
        offset = static_cast<const char*>(nul) - begin;
        error = QStringLiteral("a NUL byte is not allowed in an XML document");
        return false;
    }
    int depth = 0;
    int roots = 0;
    auto countRoot = [&](const char* at) {
        if (depth > 0 || ++roots == 1)
            return true;
        error = QStringLiteral("a second root element");
        offset = at - begin;
        return false;
    };
    auto skipSpace = [&](const char* q) {
        while (q < end && isParserSpace(*q))
            ++q;
        return q;
    };
    while (p < end) {
        if (*p != '<') {
            ++p;
            continue;
        }
        const char* next = nullptr;
        if (startsWith(p, end, "<!--")) {
            next = find(p + 4, end, "-->");
            p = next ? next + 3 : end;
        } else if (startsWith(p, end, "<![CDATA[")) {
            next = find(p + 9, end, "]]>");
            p = next ? next + 3 : end;
        } else if (startsWith(p, end, "<!")) {
            error = QStringLiteral("document type declarations are not accepted in KML files");
            offset = p - begin;
            return false;
        } else if (startsWith(p, end, "<?")) {
            next = find(p + 2, end, "?>");
            p = next ? next + 2 : end;
        } else if (p + 1 < end && p[1] == '/') {
            const char* q = p + 2;
            while (q < end && isElementNameChar(*q))
                ++q;
            q = skipSpace(q);
            // A closing tag outside every element: the parser stops there.
            if (q >= end || *q != '>' || --depth < 0)
                return true;
            p = q + 1;
        } else {
            const char* q = p + 1;
            while (q < end && isElementNameChar(*q))
                ++q;
            if (q == p + 1)
                return true;
            q = skipSpace(q);
            while (q < end && isAttributeNameChar(*q)) {
                while (q < end && isAttributeNameChar(*q))
                    ++q;
                q = skipSpace(q);
                if (q >= end || *q != '=')
                    return true;
                q = skipSpace(q + 1);
                if (q >= end || (*q != '"' && *q != '\''))
                    return true;
                const char* close = static_cast<const char*>(std::memchr(q + 1, *q, size_t(end - q - 1)));
                if (!close)
                    return true;
                q = skipSpace(close + 1);
            }
            if (q < end && *q == '>') {
                if (!countRoot(p))
                    return false;
                if (++depth > maxDepth) {
                    error = QStringLiteral("elements are nested deeper than %1 levels").arg(maxDepth);
                    offset = p - begin;
                    return false;
                }
                p = q + 1;
            } else if (q + 1 < end && q[0] == '/' && q[1] == '>') {
                if (!countRoot(p))
                    return false;
                p = q + 2;
            } else {
                return true;
            }
        }
    }
    if (roots == 0) {
        error = QStringLiteral("no root element");
        offset = end - begin;
        return false;
    }
    return true;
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
template <typename Take> void forEachParsedRun(const char* begin, const char* end, Take take)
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

bool isKmlNamespace(const char* value, size_t size)
{
    const std::string uri(value, size);
    return uri.rfind("http://www.opengis.net/kml/", 0) == 0 || uri.rfind("http://earth.google.com/kml/", 0) == 0;
}

void collectKmlPrefixes(Element* element, std::set<std::string>& prefixes)
{
    for (auto* attribute = element->first_attribute(); attribute; attribute = attribute->next_attribute()) {
        if (attribute->name_size() > 6 && std::strncmp(attribute->name(), "xmlns:", 6) == 0 &&
            isKmlNamespace(attribute->value(), attribute->value_size()))
            prefixes.insert(std::string(attribute->name() + 6, attribute->name_size() - 6));
    }
    for (Element* child = element->first_node(); child; child = child->next_sibling()) {
        if (child->type() == rapidxml::node_element)
            collectKmlPrefixes(child, prefixes);
    }
}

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

template <typename Pass> void timed(const char* label, Pass pass)
{
    const auto start = std::chrono::steady_clock::now();
    pass();
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    std::cout << label << " duration: " << double(elapsed.count()) / 1000000000.0 << " seconds" << std::endl;
}
}

KaKMLReadContext::KaKMLReadContext() : maxFileSize(KaKMLReader::defaultMaxFileSize()) {}

qint64 KaKMLReader::defaultMaxFileSize()
{
    const qint64 megabytes = KaConfigIni::config(QStringLiteral("KML"), QStringLiteral("MaxFileSizeMB"), 512).toLongLong();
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
    QString error;
    qint64 offset = -1;
    if (!checkStructure(text.constData(), text.constData() + text.size(), kMaxDepth, error, offset)) {
        context.errorOffset = fileOffset(path, size, offset);
        context.errorString = QStringLiteral("%1: %2 at byte %3").arg(path, error).arg(context.errorOffset);
        return false;
    }

    // Parsed in place: the text stays alive as long as the document.
    char* buffer = text.data();
    rapidxml::xml_document<char> document;
    try {
        // Without a node per text run the document takes about a third less
        // memory; every text is its element's value.
        document.parse<rapidxml::parse_no_data_nodes | rapidxml::parse_validate_closing_tags>(buffer);
    } catch (const rapidxml::parse_error& parseError) {
        context.errorOffset = fileOffset(path, size, parseError.where<char>() - buffer);
        context.errorString = QStringLiteral("%1 is not well-formed XML: %2 at byte %3")
                                  .arg(path, QString::fromLatin1(parseError.what()))
                                  .arg(context.errorOffset);
        return false;
    }

    auto* root = new KaFolder();
    root->SetFolderType(KaFolder::E_FOLDER_ROOT);
    context.folderStack.push(root);
    context.featureCount = 0;
    context.folderCount = 0;
    context.styleSheet = new KaStyleContext::KaStyleSheetContent();
    if (context.buildSpatialIndex)
        context.spatialIndex = new KaKMLSpatialIndex();

    Element* kml = nullptr;
    for (Element* node = document.first_node(); node; node = node->next_sibling()) {
        if (node->type() != rapidxml::node_element)
            continue;
        std::set<std::string> prefixes;
        collectKmlPrefixes(node, prefixes);
        if (!prefixes.empty())
            stripKmlPrefixes(node, prefixes);
        if (EqualsNoCase(node->name(), node->name_size(), "kml")) {
            kml = node;
            break;
        }
    }
    if (!kml)
        return true;
    KaKMLRoot passes;
    timed("Scan", [&] { passes.Scan(kml, context); });
    timed("Scan2", [&] { passes.Scan2(kml, context); });
    timed("Build", [&] { passes.Build(kml, context); });
    for (KaNode* node : qAsConst(context.idIndexMap)) {
        KaMultiGeometryFeature* feature = node->AsFeature();
        if (feature && feature->defnRef()->count() != context.featureDefn.count())
            feature->setFeatureDefn(context.featureDefn, false);
    }
    return true;
}
}
