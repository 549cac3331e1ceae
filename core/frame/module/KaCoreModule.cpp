/*
 * Answers program-wide questions: where the folders lie, which version runs, how coordinates, map
 * levels and extents convert, and which system fields a layer starts with. The folder getters
 * build on applicationDirPath(), so its choice of source moves them all together. The undo stack
 * is made on first request and wired to KaCommand before anyone else can connect to it. The level
 * and scale conversions search one table, kept in the private data and filled when first needed.
 * The GCJ-02 conversions share one offset function and leave points outside its box as they are.
 */
#include "KaCoreModule.h"

#include "KaCoreModule_p.h"
#include "KaCommand.h"
#include "KaCoordinateTransformation.h"
#include "KaException.h"
#include "KaFieldDefn.h"
#include "KaImageTiledLayer.h"
#include "KaSpatialReference.h"
#include "KaSystem.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUndoStack>
#include <QUuid>

#include <atomic>
#include <cmath>
#include <memory>

namespace
{
// Parts of the dotted build version, read at compile time.
constexpr int versionPart(const char* text, int index)
{
    // For "3.12.5" and index 1, the first dot drops the 3, takes index to 0 and restarts value;
    // the second dot then returns 12.
    int value = 0;
    for (; *text; ++text) {
        if (*text == '.') {
            if (index == 0)
                return value;
            --index;
            value = 0;
        } else {
            // Expects digits and dots only: any other character would enter the number through its
            // code.
            value = value * 10 + (*text - '0');
        }
    }
    // The last part has no dot behind it and is returned here. An index beyond the parts gives 0,
    // as index 2 does for "3.1".
    return index == 0 ? value : 0;
}

constexpr int kMajorVersion = versionPart(KA_VERSION_STRING, 0);
constexpr int kMinorVersion = versionPart(KA_VERSION_STRING, 1);
constexpr int kPatchVersion = versionPart(KA_VERSION_STRING, 2);

std::atomic<int> g_nextUniqueId{1};

// Returns the path also when the folder could not be made, so a getter's result does not prove
// that the folder exists.
QString createdDir(const QString& path)
{
    KaCoreModule::CreateDir(path);
    return path;
}
}

KaCoreModule* KaCoreModule::m_pInstance = nullptr;
QUndoStack* KaCoreModule::m_pUndoStackInstance = nullptr;

KaCoreModule::KaCoreModule()
    : d(new KaCoreModulePrivate)
{
}

KaCoreModule::~KaCoreModule() = default;

KaCoreModule* KaCoreModule::Instance()
{
    if (!m_pInstance)
        m_pInstance = new KaCoreModule;
    return m_pInstance;
}

// --- Folders ---------------------------------------------------------------

QString KaCoreModule::applicationDirPath()
{
    // The environment variable wins over the real program folder. A relative value is resolved
    // against the working directory at each call.
    const QString overridden = QString::fromLocal8Bit(qgetenv("KALMORA_PROGRAM_DIR"));
    if (!overridden.isEmpty())
        return QDir::cleanPath(QFileInfo(overridden).absoluteFilePath());
    // Qt knows the program's folder only while an application object exists; without one, the
    // executable's path from KaSystem is used.
    if (QCoreApplication::instance()) {
        const QString dir = QCoreApplication::applicationDirPath();
        if (!dir.isEmpty())
            return dir;
    }
    const QString executable = KaSystem::executablePath();
    if (executable.isEmpty())
        return QString();
    return QFileInfo(executable).absolutePath();
}

QString KaCoreModule::GetProductDir()
{
    return applicationDirPath();
}

QString KaCoreModule::GetCacheDir()
{
    return createdDir(applicationDirPath() + QStringLiteral("/cache"));
}

QString KaCoreModule::GetConfigDir()
{
    return createdDir(applicationDirPath() + QStringLiteral("/config"));
}

QString KaCoreModule::GetDataDir()
{
    return createdDir(applicationDirPath() + QStringLiteral("/data"));
}

QString KaCoreModule::GetPluginsDir()
{
    return createdDir(applicationDirPath() + QStringLiteral("/plugins"));
}

QString KaCoreModule::GetTempDir()
{
    return createdDir(applicationDirPath() + QStringLiteral("/temp"));
}

// Not created when missing, unlike the cache or data folder, so a caller has to expect that it is
// absent.
QString KaCoreModule::GetTranslationsDir()
{
    return applicationDirPath() + QStringLiteral("/bin/translations");
}

QString KaCoreModule::GetUpdateDir()
{
    return createdDir(GetDataDir() + QStringLiteral("/update"));
}

QString KaCoreModule::GetUserDir()
{
    return createdDir(GetDataDir() + QStringLiteral("/user"));
}

QString KaCoreModule::GetUserCustomMapIconDir()
{
    return createdDir(GetUserDir() + QStringLiteral("/map_icon"));
}

// Makes missing parent folders too. False when the path cannot be made, for instance because a
// plain file already has that name.
bool KaCoreModule::CreateDir(const QString& path)
{
    if (QFileInfo(path).isDir())
        return true;
    return QDir().mkpath(path);
}

QChar KaCoreModule::GetSeparator()
{
    return QDir::separator();
}

// --- Identity --------------------------------------------------------------

QString KaCoreModule::GetVersion()
{
    return QStringLiteral(KA_VERSION_STRING);
}

int KaCoreModule::GetMajorVersion()
{
    return kMajorVersion;
}

int KaCoreModule::GetMinorVersion()
{
    return kMinorVersion;
}

int KaCoreModule::GetPatchVersion()
{
    return kPatchVersion;
}

QString KaCoreModule::GetRelease()
{
    return QStringLiteral("release");
}

QString KaCoreModule::GetReleaseVersion()
{
    return QStringLiteral("release");
}

int KaCoreModule::GetReleaseType()
{
    return 2;
}

int KaCoreModule::GetReleaseVersionNumber()
{
    return 1;
}

QString KaCoreModule::GetPlatform()
{
    return QStringLiteral("x64");
}

// Translated at each call, so the name follows a translator installed later.
QString KaCoreModule::GetProductName()
{
    return QCoreApplication::translate("KaCoreModule", "Kalmora");
}

// --- Update address and console log ------------------------------------------

QString KaCoreModule::GetUpdateAddress() const
{
    return d->updateAddress;
}

void KaCoreModule::SetUpdateAddress(const QString& address)
{
    d->updateAddress = address;
}

void KaCoreModule::SetEnableConsoleLog(bool enable)
{
    d->enableConsoleLog = enable;
}

bool KaCoreModule::GetEnableConsoleLog() const
{
    return d->enableConsoleLog;
}

// --- Web addresses -----------------------------------------------------------

QString KaCoreModule::GetKaMapWebUrl()
{
    return QStringLiteral("https://map.kalmora.com");
}

QString KaCoreModule::GetKaOfficialWebsiteUrl()
{
    return QStringLiteral("https://www.kalmora.com");
}

// --- Shared undo stack and identifiers ----------------------------------------

QUndoStack* KaCoreModule::undoStackInstance()
{
    // Qt calls slots in the order they were connected, so the connection has to be made before the
    // pointer is handed out. When restoreRefused() steps back, the index changes again and this
    // slot is entered a second time; that inner call returns at once because the restore is still
    // under way.
    if (!m_pUndoStackInstance) {
        m_pUndoStackInstance = new QUndoStack;
        QUndoStack* stack = m_pUndoStackInstance;
        // First of the stack's listeners: a refused step is put back before
        // anyone reads the new index.
        QObject::connect(stack, &QUndoStack::indexChanged, stack, [stack](int) { KaCommand::restoreRefused(stack); });
    }
    return m_pUndoStackInstance;
}

// The stack owns its commands, so they are deleted with it. Resetting the pointer lets the next
// undoStackInstance() build an empty stack with its connection; pointers to the old one must not
// be used any more. Without a stack this does nothing.
void KaCoreModule::undoStackRelease()
{
    delete m_pUndoStackInstance;
    m_pUndoStackInstance = nullptr;
}

// fetch_add returns the value before the increment, so the first caller gets 1 and the next 2;
// being atomic, it does not give two threads calling at once the same number.
int KaCoreModule::uniqueId()
{
    return g_nextUniqueId.fetch_add(1);
}

QString KaCoreModule::uuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// --- Coordinates, scales and extents --------------------------------------------

namespace
{
// The published GCJ-02 offset: Krasovsky ellipsoid constants.
constexpr double kGcjSemiMajorAxis = 6378245.0;
constexpr double kGcjEccentricitySquared = 0.00669342162296594323;
// Derived from the two constants above, so it has to change with them.
constexpr double kGcjMeridianFactor = 6335552.717000426; // a * (1 - ee)
constexpr double kPi = 3.141592653589793;

// A plain longitude and latitude rectangle, edges included, not a border: 116.4, 39.9 is inside,
// 0, 51.5 is not. Both conversions ask it before they compute an offset.
bool isInsideGcjBox(double lon, double lat)
{
    return lon >= 72.004 && lon <= 137.8347 && lat >= 0.8293 && lat <= 55.8271;
}

// Gives the offset in degrees, longitude in x and latitude in y. The series below yields metres,
// which the last lines turn into degrees. At 105, 35 both x and y are 0, leaving tLon 300 and tLat
// -100, so the offset is about 0.00329 and -0.00090 degrees.
QPointF gcjOffset(double lon, double lat)
{
    const double x = lon - 105.0;
    const double y = lat - 35.0;
    const double wave = (20.0 * std::sin(6.0 * x * kPi) + 20.0 * std::sin(2.0 * x * kPi)) * 2.0 / 3.0;
    // fabs is needed because x is negative west of 105 degrees, where the root would otherwise be
    // NaN.
    const double tLat = -100.0 + 2.0 * x + 3.0 * y + 0.2 * y * y + 0.1 * x * y + 0.2 * std::sqrt(std::fabs(x)) + wave
                        + (20.0 * std::sin(y * kPi) + 40.0 * std::sin(y / 3.0 * kPi)) * 2.0 / 3.0
                        + (160.0 * std::sin(y / 12.0 * kPi) + 320.0 * std::sin(y * kPi / 30.0)) * 2.0 / 3.0;
    const double tLon = 300.0 + x + 2.0 * y + 0.1 * x * x + 0.1 * x * y + 0.1 * std::sqrt(std::fabs(x)) + wave
                        + (20.0 * std::sin(x * kPi) + 40.0 * std::sin(x / 3.0 * kPi)) * 2.0 / 3.0
                        + (150.0 * std::sin(x / 12.0 * kPi) + 300.0 * std::sin(x / 30.0 * kPi)) * 2.0 / 3.0;
    const double phi = lat / 180.0 * kPi;
    const double sinPhi = std::sin(phi);
    const double m = 1.0 - kGcjEccentricitySquared * sinPhi * sinPhi;
    const double s = std::sqrt(m);
    // Metres per degree of latitude come from the ellipsoid's meridian radius at phi; for
    // longitude, from the radius of the parallel, which shrinks with cos(phi). The box ends below
    // 56 degrees, so that cosine stays well above 0.
    const double dLat = tLat * 180.0 / (kGcjMeridianFactor / (m * s) * kPi);
    const double dLon = tLon * 180.0 / (kGcjSemiMajorAxis / s * std::cos(phi) * kPi);
    return QPointF(dLon, dLat);
}
}

QPointF KaCoreModule::ConvertWGS84ToGCJ02(double lon, double lat) const
{
    if (!isInsideGcjBox(lon, lat))
        return QPointF(lon, lat);
    const QPointF offset = gcjOffset(lon, lat);
    return QPointF(lon + offset.x(), lat + offset.y());
}

QPointF KaCoreModule::ConvertWGS84ToGCJ02(const QPointF& point) const
{
    return ConvertWGS84ToGCJ02(point.x(), point.y());
}

QPointF KaCoreModule::ConvertGCJ02ToWGS84(double lon, double lat) const
{
    if (!isInsideGcjBox(lon, lat))
        return QPointF(lon, lat);
    // One-step inverse: the offset at the shifted point stands in for the
    // offset at the unknown original.
    const QPointF offset = gcjOffset(lon, lat);
    // Comes to lon - offset.x() and lat - offset.y(): 105, 35 goes back to about 104.99671,
    // 35.00090. The offset changes slowly over such a distance, so a round trip ends close to the
    // starting point, but not exactly on it.
    return QPointF(2.0 * lon - (lon + offset.x()), 2.0 * lat - (lat + offset.y()));
}

QPointF KaCoreModule::ConvertGCJ02ToWGS84(const QPointF& point) const
{
    return ConvertGCJ02ToWGS84(point.x(), point.y());
}

namespace
{
// Builds the table on the first call and keeps it in the private data; both conversions below
// search this one list, so a level and its scale come from the same entry.
const QList<KaLevelOfDetail>& tilingLevels(KaCoreModulePrivate* d)
{
    if (d->levels.isEmpty())
        d->levels = KaImageTiledLayer::defaultPrjTiledInfo(22).levelsOfDetail();
    return d->levels;
}
}

int KaCoreModule::convertKaMapLevel(double scale)
{
    const QList<KaLevelOfDetail>& levels = tilingLevels(d.get());
    if (levels.isEmpty())
        return 0;
    // First index whose scale is smaller than the given one (scales fall with the level).
    int lo = 0;
    // Ending at the last index rather than one past it keeps lo a valid entry: a scale smaller
    // than all of them ends on the last level.
    int hi = levels.size() - 1;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (scale > levels.at(mid).scale())
            hi = mid;
        else
            lo = mid + 1;
    }
    int index = lo;
    // Picks the nearer neighbour. With scales 1000, 500 and 250, the search for 600 stops at 500,
    // which is nearer than 1000 and stays; 800 also stops at 500 but moves back to 1000. A tie
    // such as 750 goes to the larger scale.
    if (index > 0 && std::fabs(scale - levels.at(index).scale()) >= std::fabs(scale - levels.at(index - 1).scale()))
        index = index - 1;
    return levels.at(index).level();
}

// Searches by level number, not by index, and needs the levels in ascending order. A level the
// table lacks gets the scale of the next higher one, or of the last entry when it lies above them
// all: with levels 1 to 3, asking for 9 gives the scale of 3. An empty table gives -1.
double KaCoreModule::convertKaMapScale(int level)
{
    const QList<KaLevelOfDetail>& levels = tilingLevels(d.get());
    if (levels.isEmpty())
        return -1.0;
    int lo = 0;
    int hi = levels.size() - 1;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (levels.at(mid).level() == level)
            return levels.at(mid).scale();
        if (levels.at(mid).level() > level)
            hi = mid;
        else
            lo = mid + 1;
    }
    // Also reached for a level that is present, when the search has narrowed down to its entry
    // before testing it.
    return levels.at(lo).scale();
}

// A default KaRectangle stands for each failure: an empty extent, a missing reference, no
// transformation between the two, or a KaException while transforming. Equal references return the
// extent untouched, without building a transformation.
KaRectangle KaCoreModule::transformExtent(const KaRectangle& extent, KaSpatialReference* from, KaSpatialReference* to)
{
    if (extent.isEmpty() || !from || !to)
        return KaRectangle();
    if (to->isSame(from))
        return extent;
    // Owned here, so the transformation is freed also when transformBoundingBox() throws.
    const std::unique_ptr<KaCoordinateTransformation> transformation(
        KaCoordinateTransformation::create(from, to, KaCoordinateTransformOptions()));
    if (!transformation)
        return KaRectangle();
    try {
        return transformation->transformBoundingBox(extent);
    } catch (const KaException& error) {
        qWarning().noquote() << QStringLiteral("[KaCoreModule::transformExtent] ") + error.message();
        return KaRectangle();
    }
}

// --- System fields and file names ------------------------------------------------

namespace
{
constexpr KaFieldType kRealField = KaFieldReal;
constexpr KaFieldType kTextField = KaFieldString;

KaFieldDefn systemField(const char* name, KaFieldType type)
{
    return KaFieldDefn(QLatin1String(name), type, KaFieldSubTypeNone, KaFieldOriginUnknown);
}

// The one system field given a default value. Both definition builders take it from here, so they
// cannot drift apart.
KaFieldDefn placeField()
{
    KaFieldDefn field = systemField("ka_place", kTextField);
    field.setDefaultValue(QString(QLatin1String("")));
    return field;
}
}

// Holds the point, line and polygon fields together, for geometry collections, whose features may
// be of each kind.
KaFeatureDefn KaCoreModule::systemFeatureDefn()
{
    KaFeatureDefn defn;
    defn.addFieldDefn(systemField("ka_name", kTextField));
    defn.addFieldDefn(systemField("ka_x", kRealField));
    defn.addFieldDefn(systemField("ka_y", kRealField));
    defn.addFieldDefn(systemField("ka_z", kRealField));
    defn.addFieldDefn(placeField());
    defn.addFieldDefn(systemField("ka_length", kRealField));
    defn.addFieldDefn(systemField("ka_area", kRealField));
    defn.addFieldDefn(systemField("ka_memo", kTextField));
    return defn;
}

// The name comes first and the memo last, with the fields of the layer's kind between them: six
// fields for points, three for lines, four for polygons and just those two for other types.
KaFeatureDefn KaCoreModule::defaultSystemFeatureDefn(KaMapCore::E_KA_LAYERS_TYPE type)
{
    KaFeatureDefn defn;
    defn.addFieldDefn(systemField("ka_name", kTextField));
    switch (type) {
    case KaMapCore::E_KA_LAYERS_POINT:
        defn.addFieldDefn(systemField("ka_x", kRealField));
        defn.addFieldDefn(systemField("ka_y", kRealField));
        defn.addFieldDefn(systemField("ka_z", kRealField));
        defn.addFieldDefn(placeField());
        break;
    case KaMapCore::E_KA_LAYERS_LINE:
        defn.addFieldDefn(systemField("ka_length", kRealField));
        break;
    case KaMapCore::E_KA_LAYERS_POLYGON:
        defn.addFieldDefn(systemField("ka_length", kRealField));
        defn.addFieldDefn(systemField("ka_area", kRealField));
        break;
    default:
        break;
    }
    defn.addFieldDefn(systemField("ka_memo", kTextField));
    return defn;
}

KaFeatureDefn KaCoreModule::defaultSystemFeatureDefn(KaWkbTypes::Type type)
{
    // Plain and Z forms only: M, 2.5D, curve and Z collection layers get the
    // bare fields.
    switch (type) {
    case KaWkbTypes::Point:
    case KaWkbTypes::MultiPoint:
    case KaWkbTypes::PointZ:
    case KaWkbTypes::MultiPointZ:
        return defaultSystemFeatureDefn(KaMapCore::E_KA_LAYERS_POINT);
    case KaWkbTypes::LineString:
    case KaWkbTypes::MultiLineString:
    case KaWkbTypes::LineStringZ:
    case KaWkbTypes::MultiLineStringZ:
        return defaultSystemFeatureDefn(KaMapCore::E_KA_LAYERS_LINE);
    case KaWkbTypes::Polygon:
    case KaWkbTypes::MultiPolygon:
    case KaWkbTypes::PolygonZ:
    case KaWkbTypes::MultiPolygonZ:
        return defaultSystemFeatureDefn(KaMapCore::E_KA_LAYERS_POLYGON);
    case KaWkbTypes::GeometryCollection:
        return systemFeatureDefn();
    default:
        // The folder type has no case of its own in the overload above, so it ends in the default
        // branch with name and memo only.
        return defaultSystemFeatureDefn(KaMapCore::E_KA_LAYERS_FOLDER);
    }
}

// Has to stay the same as the name field added in the definitions above.
QString KaCoreModule::defaultFeatureNameField()
{
    return QStringLiteral("ka_name");
}

// Drops the characters Windows forbids in file names instead of replacing them: "a/b:c.txt"
// becomes "abc.txt". Separators go too, so pass a bare name, not a path. Different names can end
// up equal, and a name of such characters alone ends up empty.
QString KaCoreModule::sanitizeFileName(const QString& name)
{
    static const QRegularExpression forbidden(QStringLiteral("[\\\\/:*?\"<>|]"));
    QString cleaned = name;
    return cleaned.remove(forbidden);
}

QString KaCoreModule::generateUniqueFileName(const QString& path)
{
    if (!QFileInfo::exists(path))
        return path;
    const QFileInfo info(path);
    const QString name = info.fileName();
    // Only the last dot starts the suffix; a single leading dot (a hidden
    // file such as ".config") is part of the name.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // "archive.tar.gz" splits into "archive.tar" and ".gz"; a name ending in a dot counts as
    // having no suffix.
    const bool hasSuffix = dot > 0 && dot < name.size() - 1;
    const QString base = hasSuffix ? name.left(dot) : name;
    const QString suffix = hasSuffix ? name.mid(dot) : QString();
    const QString folder = info.path();
    // Numbering starts at 2, the existing file being the first: if "map.kml" and "map(2).kml"
    // exist, the result is "map(3).kml".
    for (int n = 2;; ++n) {
        const QString candidate = folder + QLatin1Char('/') + QStringLiteral("%1(%2)").arg(base).arg(n) + suffix;
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

// For a file, its folder is opened; other paths, also ones that do not exist, are passed on as
// they are.
void KaCoreModule::openFolder(const QString& path)
{
    const QFileInfo info(path);
    KaSystem::openFolder(info.isFile() ? info.absolutePath() : path);
}

void KaCoreModule::openFolderAndSelectFile(const QString& path)
{
    // Desktop file managers have no common way to select a file, so the
    // folder that holds it is opened.
    KaSystem::openFolder(QFileInfo(path).absolutePath());
}

// Only a double is reformatted; a float, like other types, takes QVariant's own text.
QString KaCoreModule::convertDisplayText(const QVariant& value)
{
    if (value.userType() == QMetaType::Double) {
        bool ok = false;
        const double number = value.toDouble(&ok);
        if (ok) {
            static const QRegularExpression trailingZeros(QStringLiteral("0+$"));
            static const QRegularExpression trailingPoint(QStringLiteral("\\.$"));
            QString text = QString::number(number, 'f', 6);
            // Zeros have to go before the point: 100 is "100.000000", then "100.", then "100". The
            // six decimals guarantee a point, which keeps the zeros of the whole part out of the
            // match.
            text.remove(trailingZeros).remove(trailingPoint);
            // A small negative number rounds to "-0"; show it as 0.
            if (text == QLatin1String("-0"))
                text = QStringLiteral("0");
            return text;
        }
    }
    return value.toString();
}
