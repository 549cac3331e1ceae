#include "KaOGRFeatureIterator.h"

#include "KaExpressionNode.h"
#include "KaGeometry.h"
#include "KaGeometryFactory.h"
#include "KaPoint.h"
#include "KaPointTableReader.h"
#include "KaShapePointReader.h"
#include "KaWkbCodec.h"
#include "KaCore.h"

#include <QHash>

#include <ogrsf_frmts.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

KaOGRFeatureIterator::KaOGRFeatureIterator(KaOGRFeatureSource* source, bool ownSource, const KaFeatureRequest& request)
    : KaAbsFeatureIteratorFromSource<KaOGRFeatureSource>(source, ownSource, request)
{
    if (request.filter() == KaFeatureRequest::FilterFid || request.filter() == KaFeatureRequest::FilterFids) {
        m_useIds = true;
        m_ids = request.filterFIDs().values();
        std::sort(m_ids.begin(), m_ids.end());
    } else if (request.filter() == KaFeatureRequest::FilterExpression) {
        m_context.setFeatureDefn(source->featureDefn());
        m_expression.reset(new KaExpression(request.filterExpression()));
        m_expression->prepare(&m_context);
    }
    m_layer = source->layer();
    // Fields nobody reads are not even parsed (the source's layer handle is
    // this iterator's alone). A filter or an order may read any field.
    m_hasSubset = request.hasSubsetOfAttributes() && !m_expression && request.orderBy().isEmpty();
    const QVector<int>& fieldMap = source->fieldMap();
    const QVector<int>& fieldTypes = source->fieldTypes();
    for (int i = 0; i < source->defnRef().count(); ++i) {
        const int ogrIndex = i < fieldMap.size() ? fieldMap.at(i) : -1;
        if (ogrIndex >= 0 && (!m_hasSubset || request.wantsAttribute(source->defnRef().at(i).name())))
            m_reads.append({i, ogrIndex, fieldTypes.at(i)});
        else
            m_nullFields.append(i);
    }
    applyIgnoredFields();
    rewind();
}

void KaOGRFeatureIterator::chooseReading()
{
    if (m_readingChosen)
        return;
    m_readingChosen = true;
    // Points of a point shapefile, in file order, come straight from the
    // files: alone, or beside the fields GDAL reads without their geometry
    // (GDAL's spatial filter needs the geometry, so not with a rectangle).
    // Chosen at the first read: an iterator made only for its data version
    // (a map drawing what it kept) reads nothing of the files.
    const KaFeatureRequest& request = mRequest;
    if (m_layer && !m_expression && !m_useIds && mSource->isPointShapefile() && request.orderBy().isEmpty()
        && (m_reads.isEmpty() || request.filterRect().isNull())) {
        m_layer->SetSpatialFilter(nullptr);
        auto points = std::make_unique<KaShapePointReader>();
        if (points->open(mSource->files(), QString::fromUtf8(m_layer->GetName()), m_layer->GetFeatureCount(FALSE))) {
            m_points = std::move(points);
            m_pointsBesideFields = !m_reads.isEmpty();
            if (m_pointsBesideFields)
                openRecordFields();
        }
    }
    if (m_layer && !m_points && !m_expression && !m_useIds && request.orderBy().isEmpty()
        && request.filterRect().isNull() && !mSource->textCodec() && m_layer->TestCapability(OLCFastGetArrowStream))
        m_columns = Columns::Unknown;
    if (m_points) {
        applyIgnoredFields();
        // Points beside fields are read from the first record.
        rewind();
    }
}

KaOGRFeatureIterator::~KaOGRFeatureIterator()
{
    close();
}

void KaOGRFeatureIterator::applyIgnoredFields()
{
    if (!m_layer)
        return;
    std::vector<const char*> ignored;
    if (m_pointsBesideFields && !m_geometryWanted)
        ignored.push_back("OGR_GEOMETRY");
    if (m_hasSubset) {
        OGRFeatureDefn* ogrDefn = m_layer->GetLayerDefn();
        const QVector<int>& fieldMap = mSource->fieldMap();
        for (int i : m_nullFields) {
            if (i < fieldMap.size() && fieldMap.at(i) >= 0)
                ignored.push_back(ogrDefn->GetFieldDefn(fieldMap.at(i))->GetNameRef());
        }
    }
    if (ignored.empty()) {
        m_layer->SetIgnoredFields(nullptr);
        return;
    }
    ignored.push_back(nullptr);
    m_layer->SetIgnoredFields(ignored.data());
    if (!m_hasSubset)
        return;
    // GDAL finds each name's first field: where a file has two fields of one
    // name (a .dbf's names cut to ten bytes), the flags are set again by
    // position, so the field read is the one wanted.
    OGRFeatureDefn* ogrDefn = m_layer->GetLayerDefn();
    for (const FieldRead& read : m_reads)
        ogrDefn->GetFieldDefn(read.ogrIndex)->SetIgnored(FALSE);
    const QVector<int>& fieldMap = mSource->fieldMap();
    for (int i : m_nullFields) {
        if (i < fieldMap.size() && fieldMap.at(i) >= 0)
            ogrDefn->GetFieldDefn(fieldMap.at(i))->SetIgnored(TRUE);
    }
}

bool KaOGRFeatureIterator::rewind()
{
    if (mClosed || !m_layer)
        return false;
    if (m_columns == Columns::On || m_columns == Columns::Table) {
        closeColumns();
        m_columns = Columns::Unknown;
    }
    const KaRectangle& rect = mRequest.filterRect();
    if (rect.isNull())
        m_layer->SetSpatialFilter(nullptr);
    else
        m_layer->SetSpatialFilterRect(rect.xMin(), rect.yMin(), rect.xMax(), rect.yMax());
    m_layer->ResetReading();
    m_idPos = 0;
    m_nextRecord = 0;
    m_recordsToGdal = 0;
    m_recordsAllToGdal = false;
    m_tableTried = false;
    return true;
}

bool KaOGRFeatureIterator::close()
{
    // The stream reads through the layer: it goes first.
    closeColumns();
    m_columns = Columns::Off;
    m_layer = nullptr;
    return KaAbsFeatureIterator::close();
}

namespace
{
QString readText(const char* text, QTextCodec* codec)
{
    return KaOGRProvider::decodeText(text, codec);
}

// Writes UTF-8 text of the given length (ISO-8859-1 with latin1) into the
// value, reusing its string's buffer when the value already holds an
// unshared string and the text is ASCII (or Latin-1: each byte is its
// character).
void setText(QVariant& value, const char* text, size_t length, bool latin1 = false)
{
    if (value.userType() == QMetaType::QString && value.isDetached() && length < size_t(1) << 30) {
        QString* held = static_cast<QString*>(value.data());
        if (held->isDetached()) {
            held->resize(int(length));
            ushort* out = reinterpret_cast<ushort*>(held->data());
            unsigned char seen = 0;
            for (size_t k = 0; k < length; ++k) {
                const unsigned char c = static_cast<unsigned char>(text[k]);
                out[k] = c;
                seen |= c;
            }
            if (seen < 0x80 || latin1)
                return;
        }
    }
    const int size = int(qMin<size_t>(length, size_t(1) << 30));
    value = QVariant(latin1 ? QString::fromLatin1(text, size) : QString::fromUtf8(text, size));
}

// Writes UTF-8 text into the value, reusing its string's buffer when the
// value already holds an unshared string and the text is ASCII.
void setText(QVariant& value, const char* text, QTextCodec* codec)
{
    if (!codec && value.userType() == QMetaType::QString && value.isDetached()) {
        const size_t length = std::strlen(text);
        QString* held = static_cast<QString*>(value.data());
        if (length < size_t(1) << 30 && held->isDetached()) {
            // Widened while checked in one pass; text that is not ASCII is
            // decoded again below.
            held->resize(int(length));
            ushort* out = reinterpret_cast<ushort*>(held->data());
            unsigned char seen = 0;
            for (size_t k = 0; k < length; ++k) {
                const unsigned char c = static_cast<unsigned char>(text[k]);
                out[k] = c;
                seen |= c;
            }
            if (seen < 0x80)
                return;
        }
    }
    value = QVariant(readText(text, codec));
}
}

QVariant* KaOGRFeatureIterator::prepareFeature(KaFeature& out) const
{
    // The caller's object is filled in place (it may be a subclass); its
    // value slots are overwritten rather than reallocated per feature.
    const KaFeatureDefn& defn = mSource->defnRef();
    if (!out.hasFeatureDefn() || *out.defnRef() != defn)
        out.setFeatureDefn(defn);
    QVariant* values = out.attributesForWriting();
    for (int i : m_nullFields) {
        if (values[i].isValid())
            values[i] = QVariant();
    }
    return values;
}

void KaOGRFeatureIterator::setPoint(KaFeature& out, double x, double y)
{
    KaGeometry* heldGeometry = out.hasGeometry() ? out.geometryRef() : nullptr;
    KaPoint* held =
        heldGeometry && heldGeometry->wkbType() == KaWkbTypes::Point ? static_cast<KaPoint*>(heldGeometry) : nullptr;
    if (held && !held->spatialReference()) {
        held->setX(x);
        held->setY(y);
    } else
        out.setGeometryDirectly(new KaPoint(x, y));
}

namespace
{
// A date, time or date-time field's value, milliseconds rounded. A value
// that is no day or time of the calendar (20240230 in a .dbf) is given as
// the text the file holds: read as an invalid date it would count as no
// value at all, and vanish unsaid.
QVariant dateTimeValue(OGRFeature* in, int f, int ogrType)
{
    int y = 0, m = 0, d = 0, h = 0, mi = 0, tz = 0;
    float s = 0;
    in->GetFieldAsDateTime(f, &y, &m, &d, &h, &mi, &s, &tz);
    const QTime time(h, mi, int(s), int((s - int(s)) * 1000 + 0.5f) % 1000);
    const QDate date(y, m, d);
    if ((ogrType != OFTTime && !date.isValid()) || (ogrType != OFTDate && !time.isValid()))
        return QVariant(QString::fromUtf8(in->GetFieldAsString(f)));
    if (ogrType == OFTDate)
        return QVariant(date);
    if (ogrType == OFTTime)
        return QVariant(time);
    return QVariant(QDateTime(date, time));
}

// A list field's value; one case per OGR list type.
QVariant listValue(OGRFeature* in, int f, int ogrType, QTextCodec* codec)
{
    int n = 0;
    switch (ogrType) {
    case OFTIntegerList: {
        const int* list = in->GetFieldAsIntegerList(f, &n);
        QVariantList l;
        for (int k = 0; k < n; ++k)
            l << list[k];
        return l;
    }
    case OFTInteger64List: {
        const GIntBig* list = in->GetFieldAsInteger64List(f, &n);
        QVariantList l;
        for (int k = 0; k < n; ++k)
            l << qint64(list[k]);
        return l;
    }
    case OFTRealList: {
        const double* list = in->GetFieldAsDoubleList(f, &n);
        QVariantList l;
        for (int k = 0; k < n; ++k)
            l << list[k];
        return l;
    }
    default: // OFTStringList
    {
        QStringList l;
        for (char** s = in->GetFieldAsStringList(f); s && *s; ++s)
            l << readText(*s, codec);
        return l;
    }
    }
}
}

void KaOGRFeatureIterator::convertFeature(OGRFeature* in, KaFeature& out)
{
    QVariant* values = prepareFeature(out);
    QTextCodec* codec = mSource->textCodec();
    for (const FieldRead& read : m_reads) {
        QVariant& value = values[read.index];
        const int f = read.ogrIndex;
        // The index and type come from the layer's own definition, so GDAL's
        // unchecked accessors are safe here.
        if (!in->IsFieldSetAndNotNullUnsafe(f)) {
            if (value.isValid())
                value = QVariant();
            continue;
        }
        // One case per OGR field type: the common ones in place, the rest
        // through a function of their own.
        switch (read.ogrType) {
        case OFTInteger:
            value.setValue(in->GetFieldAsIntegerUnsafe(f));
            break;
        case OFTInteger64:
            value.setValue(qint64(in->GetFieldAsInteger64Unsafe(f)));
            break;
        case OFTReal:
            value.setValue(in->GetFieldAsDoubleUnsafe(f));
            break;
        case OFTString:
            setText(value, in->GetFieldAsStringUnsafe(f), codec);
            break;
        case OFTDate:
        case OFTTime:
        case OFTDateTime:
            value = dateTimeValue(in, f, read.ogrType);
            break;
        case OFTIntegerList:
        case OFTInteger64List:
        case OFTRealList:
        case OFTStringList:
            value = listValue(in, f, read.ogrType, codec);
            break;
        case OFTBinary: {
            int n = 0;
            const GByte* bytes = in->GetFieldAsBinary(f, &n);
            value = QByteArray(reinterpret_cast<const char*>(bytes), n);
            break;
        }
        default:
            value = QVariant(readText(in->GetFieldAsString(f), codec));
            break;
        }
    }
    out.setFID(in->GetFID());
    if (m_pointsBesideFields)
        readPointBesideFields(in, out);
    else
        setGeometry(out, in->GetGeometryRef());
}

void KaOGRFeatureIterator::readPointBesideFields(OGRFeature* in, KaFeature& out)
{
    double x = 0, y = 0;
    switch (m_points->read(in->GetFID(), &x, &y, true)) {
    case KaShapePointReader::Point:
        setPoint(out, x, y);
        return;
    case KaShapePointReader::Null:
    case KaShapePointReader::Deleted:
        out.clearGeometry();
        return;
    case KaShapePointReader::Other:
        break;
    }
    // GDAL reads the shape this reader does not know.
    m_geometryWanted = true;
    applyIgnoredFields();
    OGRFeature* whole = m_layer->GetFeature(in->GetFID());
    m_geometryWanted = false;
    applyIgnoredFields();
    const OGRGeometry* g = whole ? whole->GetGeometryRef() : nullptr;
    out.setGeometryDirectly(g ? KaGeometryFactory::fromOGR(g) : nullptr);
    OGRFeature::DestroyFeature(whole);
}

void KaOGRFeatureIterator::setGeometry(KaFeature& out, const OGRGeometry* g)
{
    if (!g)
        out.clearGeometry();
    else if (wkbFlatten(g->getGeometryType()) == wkbPoint && !g->IsEmpty() && !g->Is3D() && !g->IsMeasured()) {
        // The common case without a detour through the factory; a plain
        // point already held by the feature is reused rather than reallocated.
        const OGRPoint* p = g->toPoint();
        const double xy[2] = {p->getX(), p->getY()};
        if (!std::isfinite(xy[0]) || !std::isfinite(xy[1])) {
            out.setGeometryDirectly(KaGeometryFactory::fromOGR(g)); // refused with its log line
            return;
        }
        setPoint(out, xy[0], xy[1]);
    } else
        out.setGeometryDirectly(KaGeometryFactory::fromOGR(g));
}

namespace
{
// An encoding in which GDAL gives printable ASCII bytes as they stand.
bool keepsAscii(const char* encoding)
{
    if (!encoding || !*encoding)
        return true;
    const QByteArray name = QByteArray(encoding).toUpper();
    return name == "UTF-8" || name == "UTF8" || name.startsWith("ISO-8859-") || name.startsWith("ISO8859")
           || name.startsWith("CP125") || name == "CP437" || name == "CP850" || name == "LATIN1" || name == "ASCII";
}

// A .dbf value as GDAL takes it: its bytes up to a NUL, without the blanks
// before and after. None left is GDAL's NULL (for numbers, too, a value
// starting with '*', a writer's mark for none).
void trimmedValue(const char* p, int length, const char** begin, const char** end)
{
    if (const void* nul = std::memchr(p, 0, size_t(length)))
        length = int(static_cast<const char*>(nul) - p);
    int from = 0;
    while (from < length && p[from] == ' ')
        ++from;
    while (length > from && p[length - 1] == ' ')
        --length;
    *begin = p + from;
    *end = p + length;
}

// A number as a .dbf holds it plainly, its blanks trimmed: an optional
// minus, digits and, where allowed, a point and more digits, nothing else.
bool plainNumber(const char* begin, const char* end, bool fraction)
{
    const char* k = begin;
    if (k < end && *k == '-')
        ++k;
    const char* digitsFrom = k;
    while (k < end && *k >= '0' && *k <= '9')
        ++k;
    if (k == digitsFrom)
        return false;
    if (k < end && fraction && *k == '.') {
        const char* fractionFrom = ++k;
        while (k < end && *k >= '0' && *k <= '9')
            ++k;
        if (k == fractionFrom)
            return false;
    }
    return k == end;
}

void setNull(QVariant& value)
{
    if (value.isValid())
        value = QVariant();
}

// An encoding of one byte a character, without state, in which GDAL gives
// a text as the recoding of each of its bytes in turn.
bool singleByte(const char* encoding)
{
    const QByteArray name = QByteArray(encoding).toUpper();
    return (name.startsWith("ISO-8859-") || name.startsWith("ISO8859") || name.startsWith("CP125") || name == "CP437"
            || name == "CP850" || name == "LATIN1" || name == "ASCII")
           && !KaOGRProvider::recodesWithState(QString::fromLatin1(name));
}
}

// GDAL's own recoding of each byte alone, kept per encoding: opening a
// converter for each byte costs more than a whole read of a small file.
std::shared_ptr<const KaOGRFeatureIterator::ByteTexts> KaOGRFeatureIterator::byteTexts(const char* encoding)
{
    static std::mutex mutex;
    static QHash<QByteArray, std::shared_ptr<const ByteTexts>> tables;
    std::lock_guard<std::mutex> lock(mutex);
    std::shared_ptr<const ByteTexts>& held = tables[QByteArray(encoding)];
    if (held)
        return held;
    auto table = std::make_shared<ByteTexts>();
    table->asciiAsIs = true;
    // A byte the encoding lacks is dropped by GDAL with a warning, said once.
    CPLPushErrorHandler(CPLQuietErrorHandler);
    for (int b = 1; b < 256; ++b) {
        const char in[2] = {char(b), 0};
        char* out = CPLRecode(in, encoding, CPL_ENC_UTF8);
        table->utf8[b] = QByteArray(out);
        CPLFree(out);
        if (b < 0x80 && table->utf8[b] != QByteArray(in))
            table->asciiAsIs = false;
    }
    CPLPopErrorHandler();
    held = table;
    return held;
}

std::shared_ptr<const KaOGRFeatureIterator::ByteTexts> KaOGRFeatureIterator::tableTexts(const QByteArray& name,
                                                                                        const ushort* table)
{
    static std::mutex mutex;
    static QHash<QByteArray, std::shared_ptr<const ByteTexts>> tables;
    std::lock_guard<std::mutex> lock(mutex);
    std::shared_ptr<const ByteTexts>& held = tables[name.toUpper()];
    if (held)
        return held;
    auto texts = std::make_shared<ByteTexts>();
    texts->asciiAsIs = true;
    for (int b = 1; b < 256; ++b) {
        texts->utf8[b] = QString(QChar(table[b])).toUtf8();
        if (b < 0x80 && table[b] != b)
            texts->asciiAsIs = false;
    }
    held = texts;
    return held;
}

void KaOGRFeatureIterator::openRecordFields()
{
    const QVector<KaShapePointReader::DbfField>& fields = m_points->dbfFields();
    OGRFeatureDefn* ogrDefn = m_layer->GetLayerDefn();
    if (fields.isEmpty() || fields.size() != ogrDefn->GetFieldCount())
        return;
    // GDAL recodes texts from the file's encoding to UTF-8 (none: the bytes
    // as they stand, as when the layer has a codec of its own).
    const char* encoding = m_layer->GetMetadataItem("SOURCE_ENCODING", "SHAPEFILE");
    if (const ushort* table = KaOGRProvider::byteTable(mSource->textCodec())) {
        // The codec's own table, byte by byte, as the codec decodes a text.
        m_recordText = RecordText::Bytes;
        m_byteTexts = tableTexts(mSource->textCodec()->name(), table);
    } else if (mSource->textCodec())
        m_recordText = RecordText::Codec;
    else if (!encoding || !*encoding || EQUAL(encoding, "UTF-8"))
        m_recordText = RecordText::Utf8;
    else if (EQUAL(encoding, "ISO-8859-1"))
        m_recordText = RecordText::Latin1;
    else if (singleByte(encoding)) {
        m_recordText = RecordText::Bytes;
        m_byteTexts = byteTexts(encoding);
    } else
        m_recordText = RecordText::Ascii;
    const bool textAsIs = m_recordText != RecordText::Ascii || keepsAscii(encoding);
    QVector<RecordRead> reads;
    for (const FieldRead& read : qAsConst(m_reads)) {
        const KaShapePointReader::DbfField& field = fields.at(read.ogrIndex);
        const OGRFieldDefn* ogrField = ogrDefn->GetFieldDefn(read.ogrIndex);
        const bool number = field.type == 'N' || field.type == 'F';
        char kind = 0;
        if (ogrField->GetSubType() != OFSTNone)
            return;
        if (ogrField->GetType() == OFTInteger && number && field.length <= 9)
            kind = 'i';
        else if (ogrField->GetType() == OFTInteger64 && number && field.length <= 18)
            kind = 'l';
        else if (ogrField->GetType() == OFTReal && number)
            kind = 'd';
        else if (ogrField->GetType() == OFTString && field.type == 'C' && textAsIs)
            kind = 's';
        else if (ogrField->GetType() == OFTString && field.type == 'L' && field.length == 1 && textAsIs)
            kind = 'b';
        else if (ogrField->GetType() == OFTDate && field.type == 'D' && field.length == 8)
            kind = 't';
        else
            return;
        reads.append({read.index, field.offset, field.length, kind});
    }
    m_recordReads = reads;
    m_fieldsFromRecords = true;
}

bool KaOGRFeatureIterator::readRecordValues(const uchar* record, QVariant* values) const
{
    QTextCodec* codec = mSource->textCodec();
    for (const RecordRead& read : m_recordReads) {
        const char* p = reinterpret_cast<const char*>(record) + read.offset;
        QVariant& value = values[read.index];
        const char* begin = nullptr;
        const char* end = nullptr;
        switch (read.kind) {
        case 'i':
        case 'l': {
            trimmedValue(p, read.length, &begin, &end);
            if (begin == end || *begin == '*') {
                setNull(value);
                break;
            }
            if (!plainNumber(begin, end, false))
                return false;
            const bool negative = *begin == '-';
            qint64 n = 0;
            for (const char* c = negative ? begin + 1 : begin; c < end; ++c)
                n = n * 10 + (*c - '0');
            if (negative)
                n = -n;
            if (read.kind == 'i')
                value.setValue(int(n));
            else
                value.setValue(n);
            break;
        }
        case 'd': {
            trimmedValue(p, read.length, &begin, &end);
            if (begin == end || *begin == '*') {
                setNull(value);
                break;
            }
            double d = 0;
            if (!plainNumber(begin, end, true) || std::from_chars(begin, end, d).ptr != end)
                return false;
            value.setValue(d);
            break;
        }
        case 'b':
            // A logical's letter, given as its text; a blank is NULL, other
            // bytes are GDAL's.
            if (*p == ' ') {
                setNull(value);
                break;
            }
            if (!std::strchr("TtFfYyNn?", *p) || *p == 0)
                return false;
            if (codec) {
                const char letter[2] = {*p, 0};
                setText(value, letter, codec);
            } else
                setText(value, p, 1);
            break;
        case 't': {
            // YYYYMMDD, NULL when blank or all zeros; a day that is no day of
            // the calendar is GDAL's.
            if (std::memcmp(p, "        ", 8) == 0 || std::memcmp(p, "00000000", 8) == 0) {
                setNull(value);
                break;
            }
            int digits[8];
            for (int k = 0; k < 8; ++k) {
                if (p[k] < '0' || p[k] > '9')
                    return false;
                digits[k] = p[k] - '0';
            }
            const QDate date(digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3],
                             digits[4] * 10 + digits[5], digits[6] * 10 + digits[7]);
            if (!date.isValid())
                return false;
            value = QVariant(date);
            break;
        }
        default: {
            trimmedValue(p, read.length, &begin, &end);
            const size_t length = size_t(end - begin);
            if (length == 0) {
                setNull(value);
                break;
            }
            switch (m_recordText) {
            case RecordText::Utf8:
                setText(value, begin, length);
                break;
            case RecordText::Latin1:
                setText(value, begin, length, true);
                break;
            case RecordText::Codec:
                value = QVariant(KaOGRProvider::decodeText(std::string(begin, length).c_str(), codec));
                break;
            case RecordText::Bytes: {
                unsigned char seen = 0;
                for (const char* c = begin; c < end; ++c)
                    seen |= uchar(*c);
                if (seen < 0x80 && m_byteTexts->asciiAsIs) {
                    setText(value, begin, length);
                    break;
                }
                std::string utf8;
                for (const char* c = begin; c < end; ++c)
                    utf8 += m_byteTexts->utf8[uchar(*c)].constData();
                setText(value, utf8.data(), utf8.size());
                break;
            }
            case RecordText::Ascii:
                // Only what every such encoding gives as it stands.
                for (const char* c = begin; c < end; ++c) {
                    if (uchar(*c) < 0x20 || uchar(*c) > 0x7e)
                        return false;
                }
                setText(value, begin, length);
                break;
            }
            break;
        }
        }
    }
    return true;
}

bool KaOGRFeatureIterator::fetchWithRecord(KaFeature& feature)
{
    while (m_nextRecord < m_points->count() && !m_recordsAllToGdal) {
        const qint64 fid = m_nextRecord++;
        const uchar* record = m_points->dbfRecord(fid);
        if (record && *record == '*')
            continue; // deleted, as GDAL skips it
        double x = 0, y = 0;
        const KaShapePointReader::Record shape = record ? m_points->read(fid, &x, &y, true) : KaShapePointReader::Other;
        if (shape == KaShapePointReader::Point || shape == KaShapePointReader::Null) {
            if (readRecordValues(record, prepareFeature(feature))) {
                feature.setFID(fid);
                if (shape == KaShapePointReader::Point)
                    setPoint(feature, x, y);
                else
                    feature.clearGeometry();
                return true;
            }
        }
        OGRFeature* in = m_layer->GetFeature(fid);
        // A file whose records GDAL mostly reads has the rest read by GDAL
        // in file order, the points still from the reader: the parse before
        // each record would only add to GDAL's time.
        if (++m_recordsToGdal >= 64 && m_recordsToGdal * 2 > m_nextRecord && m_nextRecord < m_points->count()
            && m_layer->SetNextByIndex(m_nextRecord) == OGRERR_NONE)
            m_recordsAllToGdal = true;
        if (!in)
            continue;
        convertFeature(in, feature);
        OGRFeature::DestroyFeature(in);
        return true;
    }
    // GDAL reads on from here.
    return m_recordsAllToGdal && fetchFeature(feature);
}

bool KaOGRFeatureIterator::accept(const KaFeature& feature)
{
    if (!m_expression)
        return true;
    if (!m_expression->isValid())
        return false;
    m_context.setFeature(feature);
    return KaExpressionNode::isTrue(m_expression->evaluate(&m_context));
}

bool KaOGRFeatureIterator::fetchPoint(KaFeature& feature)
{
    const KaRectangle& rect = mRequest.filterRect();
    const bool filtered = !rect.isNull();
    while (m_nextRecord < m_points->count()) {
        const qint64 fid = m_nextRecord++;
        double x = 0, y = 0;
        switch (m_points->read(fid, &x, &y)) {
        case KaShapePointReader::Deleted:
            continue;
        case KaShapePointReader::Null:
            // GDAL's spatial filter drops features without geometry.
            if (filtered)
                continue;
            prepareFeature(feature);
            feature.setFID(fid);
            feature.clearGeometry();
            return true;
        case KaShapePointReader::Point:
            if (filtered && (x < rect.xMin() || x > rect.xMax() || y < rect.yMin() || y > rect.yMax()))
                continue;
            prepareFeature(feature);
            feature.setFID(fid);
            setPoint(feature, x, y);
            return true;
        case KaShapePointReader::Other: {
            // GDAL reads what this reader does not know, by id.
            OGRFeature* in = m_layer->GetFeature(fid);
            if (!in)
                continue;
            OGREnvelope env;
            const OGRGeometry* g = in->GetGeometryRef();
            if (g)
                g->getEnvelope(&env);
            if (filtered
                && (!g || env.MaxX < rect.xMin() || env.MinX > rect.xMax() || env.MaxY < rect.yMin()
                    || env.MinY > rect.yMax())) {
                OGRFeature::DestroyFeature(in);
                continue;
            }
            convertFeature(in, feature);
            OGRFeature::DestroyFeature(in);
            return true;
        }
        }
    }
    return false;
}

bool KaOGRFeatureIterator::openColumns()
{
    m_columns = Columns::Off;
    m_stream = ArrowArrayStream{};
    // GDAL grows a batch's geometry buffer by doubling into fresh memory and
    // copies it each time: for lines and polygons, whose geometries are
    // large, a batch of 16,384 features spent more time there than the
    // reading itself (10,000 polygons of 50 vertices: 1.5-1.9 times a bare
    // polygon loop in batches of 16,384, 1.04-1.15 in batches of 1,024).
    const bool points = wkbFlatten(m_layer->GetGeomType()) == wkbPoint;
    const char* options[] = {"INCLUDE_FID=YES", points ? "MAX_FEATURES_IN_BATCH=16384" : "MAX_FEATURES_IN_BATCH=1024",
                             nullptr};
    if (!m_layer->GetArrowStream(&m_stream, options)) {
        m_stream = ArrowArrayStream{};
        m_layer->ResetReading();
        return false;
    }
    ArrowSchema schema{};
    bool usable =
        m_stream.get_schema(&m_stream, &schema) == 0 && schema.format && std::strcmp(schema.format, "+s") == 0;
    m_columnReads.clear();
    m_fidColumn = -1;
    m_geometryColumn = -1;
    if (usable)
        usable = matchColumns(schema);
    if (schema.release)
        schema.release(&schema);
    if (!usable) {
        closeColumns();
        m_layer->ResetReading();
        return false;
    }
    m_batch = ArrowArray{};
    m_batchRow = 0;
    m_columns = Columns::On;
    return true;
}

namespace
{
// The Arrow format a field of this OGR type is read in from the stream; 0
// when it is read feature by feature.
char arrowFormatOf(int ogrType)
{
    switch (ogrType) {
    case OFTInteger:
        return 'i';
    case OFTInteger64:
        return 'l';
    case OFTReal:
        return 'g';
    case OFTString:
        return 'u';
    default:
        return 0;
    }
}
}

bool KaOGRFeatureIterator::matchColumns(const ArrowSchema& schema)
{
    OGRFeatureDefn* ogrDefn = m_layer->GetLayerDefn();
    const char* fidName = m_layer->GetFIDColumn();
    if (!fidName || !*fidName)
        fidName = "OGC_FID";
    const char* geometryName = nullptr;
    if (ogrDefn->GetGeomFieldCount() > 0) {
        geometryName = ogrDefn->GetGeomFieldDefn(0)->GetNameRef();
        if (!geometryName || !*geometryName)
            geometryName = "wkb_geometry";
    }
    auto columnOf = [&](const char* name) {
        for (int64_t c = 0; c < schema.n_children; ++c) {
            if (schema.children[c]->name && std::strcmp(schema.children[c]->name, name) == 0)
                return int(c);
        }
        return -1;
    };
    // A field's column by its place among the fields read: a name two
    // fields share names as many columns.
    auto columnOfField = [&](int ogrIndex) {
        const char* name = ogrDefn->GetFieldDefn(ogrIndex)->GetNameRef();
        int before = 0;
        for (int f = 0; f < ogrIndex; ++f) {
            const OGRFieldDefn* other = ogrDefn->GetFieldDefn(f);
            if (!other->IsIgnored() && std::strcmp(other->GetNameRef(), name) == 0)
                ++before;
        }
        for (int64_t c = 0; c < schema.n_children; ++c) {
            if (schema.children[c]->name && std::strcmp(schema.children[c]->name, name) == 0 && before-- == 0)
                return int(c);
        }
        return -1;
    };
    auto format = [&](int column) {
        return column >= 0 && schema.children[column]->format ? schema.children[column]->format : "";
    };
    m_fidColumn = columnOf(fidName);
    bool usable = m_fidColumn >= 0 && std::strcmp(format(m_fidColumn), "l") == 0;
    if (usable && geometryName) {
        m_geometryColumn = columnOf(geometryName);
        const char* f = format(m_geometryColumn);
        m_largeGeometry = std::strcmp(f, "Z") == 0;
        usable = std::strcmp(f, "z") == 0 || m_largeGeometry;
    }
    // Each field in the format its OGR type has; anything else (a
    // boolean, a small integer or real, dates) is read feature by feature.
    for (int k = 0; usable && k < m_reads.size(); ++k) {
        const FieldRead& read = m_reads.at(k);
        const int column = columnOfField(read.ogrIndex);
        const char* f = format(column);
        const char wanted = arrowFormatOf(read.ogrType);
        usable = wanted && f[0] == wanted && f[1] == 0;
        m_columnReads.append({read.index, column, wanted});
    }
    return usable;
}

void KaOGRFeatureIterator::closeColumns()
{
    m_table.reset();
    m_tableOther = false;
    m_tableDone = false;
    if (m_batch.release)
        m_batch.release(&m_batch);
    m_batch = ArrowArray{};
    if (m_stream.release)
        m_stream.release(&m_stream);
    m_stream = ArrowArrayStream{};
}

namespace
{
bool isNullAt(const ArrowArray* column, int64_t row)
{
    if (column->null_count == 0 || !column->buffers[0])
        return false;
    const auto* bits = static_cast<const uint8_t*>(column->buffers[0]);
    return !(bits[row >> 3] & (1 << (row & 7)));
}
}

int KaOGRFeatureIterator::nextBatch()
{
    // GDAL would read a GeoPackage's next batches ahead on threads of its
    // own, each through a connection it opens anew for every read: that
    // costs more CPU than it saves, twice the whole read for 100,000
    // points, and a map's render runs on threads of its own already. The
    // setting is this thread's only.
    const char* held = CPLGetThreadLocalConfigOption("GDAL_NUM_THREADS", nullptr);
    const std::string previous = held ? held : "";
    CPLSetThreadLocalConfigOption("GDAL_NUM_THREADS", "1");
    const int result = m_stream.get_next(&m_stream, &m_batch);
    CPLSetThreadLocalConfigOption("GDAL_NUM_THREADS", held ? previous.c_str() : nullptr);
    return result;
}

bool KaOGRFeatureIterator::fetchFromColumns(KaFeature& feature)
{
    // Tested here first: most rows are in the batch at hand.
    if ((!m_batch.release || m_batchRow >= m_batch.length) && !nextColumnRow())
        return false;
    const int64_t row = m_batch.offset + m_batchRow++;
    QVariant* values = prepareFeature(feature);
    for (const ColumnRead& read : qAsConst(m_columnReads)) {
        const ArrowArray* column = m_batch.children[read.child];
        const int64_t at = row + column->offset;
        QVariant& value = values[read.index];
        if (isNullAt(column, at)) {
            if (value.isValid())
                value = QVariant();
            continue;
        }
        switch (read.format) {
        case 'i':
            value.setValue(static_cast<const int32_t*>(column->buffers[1])[at]);
            break;
        case 'l':
            value.setValue(qint64(static_cast<const int64_t*>(column->buffers[1])[at]));
            break;
        case 'g':
            value.setValue(static_cast<const double*>(column->buffers[1])[at]);
            break;
        default: {
            const auto* offsets = static_cast<const int32_t*>(column->buffers[1]);
            const char* text = static_cast<const char*>(column->buffers[2]) + offsets[at];
            setText(value, text, size_t(offsets[at + 1] - offsets[at]));
            break;
        }
        }
    }
    {
        const ArrowArray* column = m_batch.children[m_fidColumn];
        feature.setFID(static_cast<const int64_t*>(column->buffers[1])[row + column->offset]);
    }
    readColumnGeometry(row, feature);
    return true;
}

bool KaOGRFeatureIterator::nextColumnRow()
{
    while (!m_batch.release || m_batchRow >= m_batch.length) {
        if (m_batch.release)
            m_batch.release(&m_batch);
        m_batch = ArrowArray{};
        m_batchRow = 0;
        if (nextBatch() != 0) {
            const char* error = m_stream.get_last_error ? m_stream.get_last_error(&m_stream) : nullptr;
            KaCore::log(KaLogWarn,
                        QStringLiteral("[OGR]:reading stopped: %1").arg(QString::fromUtf8(error ? error : "")));
            m_batch = ArrowArray{};
            return false;
        }
        if (!m_batch.release)
            return false; // the end
        if (m_batch.length <= 0) {
            // GDAL's GeoPackage stream counts its rows by the table's
            // count as it was when the file was opened: after rows went
            // under it, it gives empty batches for ever. No more rows.
            m_batch.release(&m_batch);
            m_batch = ArrowArray{};
            m_readCutShort = true;
            KaCore::log(KaLogWarn, QStringLiteral("[OGR]:reading stopped: the file changed while it was read"));
            return false;
        }
    }
    return true;
}

void KaOGRFeatureIterator::readColumnGeometry(int64_t row, KaFeature& feature)
{
    if (m_geometryColumn < 0) {
        feature.clearGeometry();
        return;
    }
    const ArrowArray* column = m_batch.children[m_geometryColumn];
    const int64_t at = row + column->offset;
    if (isNullAt(column, at)) {
        feature.clearGeometry();
        return;
    }
    int64_t begin = 0, end = 0;
    if (m_largeGeometry) {
        begin = static_cast<const int64_t*>(column->buffers[1])[at];
        end = static_cast<const int64_t*>(column->buffers[1])[at + 1];
    } else {
        begin = static_cast<const int32_t*>(column->buffers[1])[at];
        end = static_cast<const int32_t*>(column->buffers[1])[at + 1];
    }
    const auto* wkb = static_cast<const unsigned char*>(column->buffers[2]) + begin;
    const int64_t size = end - begin;
    // A plain little-endian 2-D point, the common case, read in place.
    if (size == 21 && wkb[0] == 1 && wkb[1] == 1 && wkb[2] == 0 && wkb[3] == 0 && wkb[4] == 0) {
        double xy[2];
        std::memcpy(xy, wkb + 5, sizeof(xy));
        if (std::isfinite(xy[0]) && std::isfinite(xy[1])) {
            setPoint(feature, xy[0], xy[1]);
            return;
        }
    }
    KaGeometry* read = nullptr;
    if (size > 0 && size < (int64_t(1) << 31) && KaWkbCodec::read(wkb, int(size), &read) == KaWkbCodec::Read) {
        feature.setGeometryDirectly(read);
        return;
    }
    delete read;
    // Whatever our reader does not take (curves, empty or non-finite
    // points) GDAL reads, and it is converted as a feature's geometry is.
    OGRGeometry* parsed = nullptr;
    size_t consumed = 0;
    CPLPushErrorHandler(CPLQuietErrorHandler);
    const OGRErr err = OGRGeometryFactory::createFromWkb(wkb, nullptr, &parsed, size_t(size), wkbVariantIso, consumed);
    CPLPopErrorHandler();
    std::unique_ptr<OGRGeometry> holder(parsed);
    if (err != OGRERR_NONE || !parsed)
        feature.setGeometryDirectly(
            KaGeometryFactory::fromWKB(wkb, int(qMin<int64_t>(size, INT_MAX)))); // refused with its log line
    else
        setGeometry(feature, parsed);
}

bool KaOGRFeatureIterator::fetchFeature(KaFeature& feature)
{
    if (mClosed || isSourceGone() || !m_layer)
        return false;
    chooseReading();
    if (m_points && !m_pointsBesideFields)
        return fetchPoint(feature);
    if (m_fieldsFromRecords && !m_recordsAllToGdal)
        return fetchWithRecord(feature);
    if (m_columns == Columns::Unknown)
        openColumns();
    if (m_columns == Columns::On)
        return fetchFromColumns(feature);
    if (m_columns == Columns::Table)
        return fetchFromTable(feature);
    while (true) {
        OGRFeature* in = nullptr;
        if (m_useIds) {
            while (!in && m_idPos < m_ids.size()) {
                in = m_layer->GetFeature(m_ids.at(m_idPos++));
                if (in && !mRequest.filterRect().isNull()) {
                    const KaRectangle& r = mRequest.filterRect();
                    OGREnvelope env;
                    if (in->GetGeometryRef())
                        in->GetGeometryRef()->getEnvelope(&env);
                    if (!in->GetGeometryRef() || env.MaxX < r.xMin() || env.MinX > r.xMax() || env.MaxY < r.yMin()
                        || env.MinY > r.yMax()) {
                        OGRFeature::DestroyFeature(in);
                        in = nullptr;
                    }
                }
            }
        } else
            in = m_layer->GetNextFeature();
        if (!in)
            return false;
        convertFeature(in, feature);
        OGRFeature::DestroyFeature(in);
        if (accept(feature))
            return true;
    }
}

bool KaOGRFeatureIterator::openTable()
{
    GDALDataset* dataset = m_layer->GetDataset();
    void* connection = dataset && dataset->GetDriver() && EQUAL(dataset->GetDriver()->GetDescription(), "GPKG")
                           ? dataset->GetInternalHandle("SQLITE_HANDLE")
                           : nullptr;
    const char* idColumn = m_layer->GetFIDColumn();
    const char* geometryColumn = m_layer->GetGeometryColumn();
    if (!connection || wkbFlatten(m_layer->GetGeomType()) != wkbPoint || !idColumn || !*idColumn || !geometryColumn
        || !*geometryColumn || m_layer->GetLayerDefn()->GetGeomFieldCount() != 1)
        return false;
    std::unique_ptr<KaPointTableReader> table = KaPointTableReader::make();
    if (!table || !table->open(connection, m_layer->GetName(), idColumn, geometryColumn))
        return false;
    m_table = std::move(table);
    m_tableOther = false;
    m_tableDone = false;
    m_columns = Columns::Table;
    return true;
}

qint64 KaOGRFeatureIterator::dataVersion()
{
    if (mClosed || isSourceGone() || !mSource || m_readCutShort)
        return -1;
    return mSource->dataVersion();
}

int KaOGRFeatureIterator::fetchPoints(qint64* ids, double* xy, int most)
{
    if (mClosed || isSourceGone() || !m_layer)
        return -1;
    chooseReading();
    if (m_points && !m_pointsBesideFields)
        return fetchShapePoints(ids, xy, most);
    if (m_columns == Columns::Unknown && !m_tableTried) {
        m_tableTried = true;
        openTable();
    }
    if (m_columns != Columns::Table)
        return -1;
    if (m_tableOther || m_tableDone)
        return 0;
    KaPointTableReader::Stop stop = KaPointTableReader::Full;
    qint64 other = 0;
    const int n = m_table->read(ids, xy, most, stop, other);
    if (stop == KaPointTableReader::Other) {
        m_tableOther = true;
        m_tableOtherId = other;
    } else if (stop != KaPointTableReader::Full)
        m_tableDone = true;
    return n;
}

bool KaOGRFeatureIterator::fetchFromTable(KaFeature& feature)
{
    for (;;) {
        qint64 id = 0;
        if (m_tableOther) {
            m_tableOther = false;
            id = m_tableOtherId;
        } else {
            if (m_tableDone)
                return false;
            double xy[2];
            KaPointTableReader::Stop stop = KaPointTableReader::Full;
            qint64 other = 0;
            if (m_table->read(&id, xy, 1, stop, other) != 1) {
                if (stop != KaPointTableReader::Other) {
                    m_tableDone = true;
                    return false;
                }
                id = other;
            }
        }
        // Read whole by GDAL: the feature as GDAL gives it, fields included.
        OGRFeature* in = m_layer->GetFeature(id);
        if (!in)
            continue;
        convertFeature(in, feature);
        OGRFeature::DestroyFeature(in);
        return true;
    }
}

int KaOGRFeatureIterator::fetchShapePoints(qint64* ids, double* xy, int most)
{
    const KaRectangle& rect = mRequest.filterRect();
    const bool filtered = !rect.isNull();
    int n = 0;
    while (n < most && m_nextRecord < m_points->count()) {
        const qint64 fid = m_nextRecord;
        double x = 0, y = 0;
        const KaShapePointReader::Record record = m_points->read(fid, &x, &y);
        if (record == KaShapePointReader::Point) {
            ++m_nextRecord;
            if (filtered && (x < rect.xMin() || x > rect.xMax() || y < rect.yMin() || y > rect.yMax()))
                continue;
            ids[n] = fid;
            xy[2 * n] = x;
            xy[2 * n + 1] = y;
            ++n;
        } else if (record == KaShapePointReader::Deleted || (record == KaShapePointReader::Null && filtered))
            ++m_nextRecord;
        else
            break; // fetchPoint() takes it
    }
    return n;
}
