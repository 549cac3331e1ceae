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

// The parser recurses once per level and the passes after it do too, so the
// nesting is measured on the raw text first. Declarations (DTDs) are refused
// here: KML needs none, and entity declarations are what expansion bombs and
// external-file references are made of.
bool checkStructure(const char* p, const char* end, int maxDepth, QString& error, qint64& offset)
{
    const char* begin = p;
    int depth = 0;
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
        } else {
            const bool closing = p + 1 < end && p[1] == '/';
            char quote = 0;
            const char* q = p + 1;
            for (; q < end; ++q) {
                if (quote) {
                    if (*q == quote)
                        quote = 0;
                } else if (*q == '"' || *q == '\'') {
                    quote = *q;
                } else if (*q == '>') {
                    break;
                }
            }
            if (closing) {
                --depth;
            } else if (q < end && q[-1] != '/') {
                if (++depth > maxDepth) {
                    error = QStringLiteral("elements are nested deeper than %1 levels").arg(maxDepth);
                    offset = p - begin;
                    return false;
                }
            }
            p = q < end ? q + 1 : end;
        }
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

// The parser works on UTF-8; files declaring another encoding (above all
// GB2312/GBK/GB18030 from Chinese systems) are converted first.
bool convertToUtf8(QByteArray& text, QString& error)
{
    const QByteArray encoding = declaredEncoding(text);
    if (encoding.isEmpty() || encoding == "utf-8" || encoding == "utf8" || encoding == "us-ascii")
        return true;
    QByteArray codecName = encoding;
    if (encoding == "gb2312" || encoding == "gbk" || encoding == "cp936" || encoding == "gb18030")
        codecName = "GB18030";
    QTextCodec* codec = QTextCodec::codecForName(codecName);
    if (!codec) {
        error = QStringLiteral("unsupported encoding %1").arg(QString::fromLatin1(encoding));
        return false;
    }
    text = codec->toUnicode(text).toUtf8();
    return true;
}

// Rewrites the text for the parser without comments and with CDATA
// sections as escaped text, so that every element's text is one run: the
// parser then keeps it as the element's value. shifts maps offsets in the
// result back to the file (offset in the result, file offset at each change).
void prepareForParsing(QByteArray& text, std::vector<std::pair<qint64, qint64>>& shifts)
{
    if (text.indexOf("<!--") < 0 && text.indexOf("<![CDATA[") < 0)
        return;
    const char* const begin = text.constData();
    const char* const end = begin + text.size();
    QByteArray out;
    out.reserve(text.size());
    const char* p = begin;
    while (p < end) {
        const char* open = static_cast<const char*>(std::memchr(p, '<', size_t(end - p)));
        if (!open) {
            out.append(p, int(end - p));
            break;
        }
        out.append(p, int(open - p));
        const bool comment = startsWith(open, end, "<!--");
        const bool cdata = !comment && startsWith(open, end, "<![CDATA[");
        const char* close = comment ? find(open + 4, end, "-->") : cdata ? find(open + 9, end, "]]>") : nullptr;
        if (!close) {
            // Plain markup, or a section left open: the parser judges it.
            out.append('<');
            p = open + 1;
            continue;
        }
        if (cdata) {
            for (const char* c = open + 9; c < close; ++c) {
                if (*c == '&')
                    out.append("&amp;");
                else if (*c == '<')
                    out.append("&lt;");
                else
                    out.append(*c);
            }
        }
        p = close + 3;
        shifts.emplace_back(qint64(out.size()), qint64(p - begin));
    }
    text.swap(out);
}

qint64 originalOffset(qint64 offset, const std::vector<std::pair<qint64, qint64>>& shifts)
{
    qint64 copyAt = 0, fileAt = 0;
    for (const auto& shift : shifts) {
        if (shift.first > offset)
            break;
        copyAt = shift.first;
        fileAt = shift.second;
    }
    return fileAt + (offset - copyAt);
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
    QFile input(path);
    if (!input.open(QIODevice::ReadOnly)) {
        context.errorString = QStringLiteral("Failed to open file: %1").arg(path);
        std::cerr << context.errorString.toStdString() << std::endl;
        return false;
    }
    QByteArray text = input.read(qint64(size));
    input.close();
    if (text.startsWith("PK\x03\x04")) {
        context.errorString = QStringLiteral("%1 is a KMZ archive; only plain KML files are read").arg(path);
        return false;
    }
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    QString error;
    qint64 offset = -1;
    if (!convertToUtf8(text, error) || !checkStructure(text.constData(), text.constData() + text.size(), kMaxDepth, error, offset)) {
        context.errorString = QStringLiteral("%1: %2").arg(path, error);
        context.errorOffset = offset;
        return false;
    }

    std::vector<std::pair<qint64, qint64>> shifts;
    prepareForParsing(text, shifts);
    // Parsed in place: the text stays alive as long as the document.
    char* buffer = text.data();
    rapidxml::xml_document<char> document;
    try {
        // Without a node per text run the document takes about a third less
        // memory; every text is its element's value.
        document.parse<rapidxml::parse_no_data_nodes>(buffer);
    } catch (const rapidxml::parse_error& parseError) {
        context.errorOffset = originalOffset(parseError.where<char>() - buffer, shifts);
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
