#pragma once

#include "KaCoreModuleGlobal.h"
#include "KaFeatureDefn.h"
#include "KaMapCore.h"
#include "KaRectangle.h"
#include "KaWkbTypes.h"

#include "KaLabeling.h"

#include <QChar>
#include <QLocale>
#include <QPixmap>
#include <QJsonObject>
#include <QPointF>
#include <QString>
#include <QVariant>
#include <QVector>
#include <memory>

class KaSpatialReference;
class KaSymbol;
class QUndoStack;
class QWidget;
struct KaCoreModulePrivate;

// Process-wide facade of the core module: folder layout, version and product
// identity, the shared undo stack, identifiers and the helpers other modules
// share. Static operations need no instance; the few that keep state are
// reached through Instance(), created on first use and never destroyed.
class KACOREMODULE_EXPORT KaCoreModule
{
public:
    static KaCoreModule* Instance();

    // --- Folders ------------------------------------------------------------
    // The program folder: KALMORA_PROGRAM_DIR when that environment variable
    // is set (tests, portable use), else Qt's application folder, else the
    // folder of the running executable. The getters marked "created" create
    // their folder with all missing parents when it is missing; a failure is
    // ignored and the path returned all the same.
    static QString applicationDirPath();
    static QString GetProductDir();
    static QString GetCacheDir();   // created
    static QString GetConfigDir();  // created
    static QString GetDataDir();    // created
    static QString GetPluginsDir(); // created
    static QString GetTempDir();    // created
    static QString GetTranslationsDir();
    static QString GetUpdateDir();            // created
    static QString GetUserDir();              // created
    static QString GetUserCustomMapIconDir(); // created
    static bool CreateDir(const QString& path);
    static QChar GetSeparator();

    // --- Identity -----------------------------------------------------------
    static QString GetVersion();
    static int GetMajorVersion();
    static int GetMinorVersion();
    static int GetPatchVersion();
    static QString GetRelease();
    static QString GetReleaseVersion();
    static int GetReleaseType();
    static int GetReleaseVersionNumber();
    static QString GetPlatform();
    static QString GetProductName();

    // --- Update address and console log -------------------------------------
    QString GetUpdateAddress() const;
    void SetUpdateAddress(const QString& address);
    void SetEnableConsoleLog(bool enable);
    bool GetEnableConsoleLog() const;

    // --- Web addresses ------------------------------------------------------
    static QString GetKaMapWebUrl();
    static QString GetKaOfficialWebsiteUrl();

    // --- Shared undo stack and identifiers -----------------------------------
    // The stack owns every command pushed onto it; it belongs to the GUI thread.
    static QUndoStack* undoStackInstance();
    // Deletes the stack with its commands; a later undoStackInstance() makes a new one.
    static void undoStackRelease();
    // 1, 2, 3 ... within one run.
    static int uniqueId();
    // A new random UUID, lower-case 8-4-4-4-12 without braces; any thread.
    static QString uuid();

    // --- Coordinates, scales and extents --------------------------------------
    // WGS-84 <-> GCJ-02 (the offset system of Chinese web maps); x is the
    // longitude, y the latitude, in degrees. Points outside the box of China
    // (longitude 72.004..137.8347, latitude 0.8293..55.8271) pass unchanged.
    QPointF ConvertWGS84ToGCJ02(double lon, double lat) const;
    QPointF ConvertWGS84ToGCJ02(const QPointF& point) const;
    QPointF ConvertGCJ02ToWGS84(double lon, double lat) const;
    QPointF ConvertGCJ02ToWGS84(const QPointF& point) const;
    // Map scale (denominator) <-> level of the default 22-level tiling. A
    // scale gives the level of the nearest scale (a tie goes to the lower
    // level); a level out of range gives the scale of the nearest end.
    int convertKaMapLevel(double scale);
    double convertKaMapScale(int level);
    // The extent expressed in `to`; an empty rectangle on any failure.
    static KaRectangle transformExtent(const KaRectangle& extent, KaSpatialReference* from, KaSpatialReference* to);

    // --- System fields and file names ----------------------------------------
    // System attribute fields of new native layers; "ka_name" first and
    // "ka_memo" last. Geometry type 7 (mixed geometries) gets all eight.
    static KaFeatureDefn systemFeatureDefn();
    static KaFeatureDefn defaultSystemFeatureDefn(KaMapCore::E_KA_LAYERS_TYPE type);
    static KaFeatureDefn defaultSystemFeatureDefn(KaWkbTypes::Type type);
    static QString defaultFeatureNameField();
    // Removes the characters \ / : * ? " < > | from a file name.
    static QString sanitizeFileName(const QString& name);
    // The path itself when free, else "base(n).suffix" with the first free
    // n from 2. Only the last dot starts the suffix: "a.b.c" gives "a.b(2).c".
    static QString generateUniqueFileName(const QString& path);
    // Opens a folder in the desktop's file manager; for a file, its folder.
    static void openFolder(const QString& path);
    // Opens the folder that holds the file.
    static void openFolderAndSelectFile(const QString& path);
    // Display text of an attribute value: doubles with at most 6 decimals and
    // no trailing zeros, everything else as its ordinary text.
    static QString convertDisplayText(const QVariant& value);

    // --- Pictures and QR codes -------------------------------------------------
    // Text of the first matrix code (QR, Data Matrix, Aztec ...) in an image
    // file; empty when the file is no image or holds no readable code.
    static QString zXingScanQrCode(const QString& imagePath);
    // The picture inside a light grey one-pixel frame (2 px wider and higher).
    static QPixmap ImageAddRect(QPixmap pixmap);
    // The customer-group picture from the makers' file server (the update
    // address's server), fetched once; the built-in picture when that fails.
    QPixmap* GetKaCustomerGroupQrCode();
    // A new large ribbon colour button (red, standard colour menu, the colour
    // filling the icon) without parent; the caller owns it.
    QWidget* createColorButton();

    // --- Translations ----------------------------------------------------------
    // Installs every "<name>_<locale>.qm" of the translations folder, replacing
    // the installed ones; false (and nothing changed) when none was installed.
    static bool SetLanguage(QLocale::Language language, QLocale::Script script, QLocale::Country country);
    // Installs "<name>_<locale>.qm" beside the installed translations.
    static bool SetLanguage(const QString& name, QLocale::Language language, QLocale::Script script,
                            QLocale::Country country);

    // --- Program update ------------------------------------------------------
    // Starts the background update check; false while one is still running.
    static bool StartBackgroundCheckUpdate();
    // Asks a running update check to stop after its current request.
    static void StopBackgroundCheckUpdate();
    // Waits up to msecs for the update check to end; true when none runs.
    static bool WaitBackgroundCheckUpdate(int msecs);
    // Foreground check on the calling thread; true when an update is available
    // (and a needed new updater program was written to updaterPath).
    static bool CheckUpdate(QString& updaterPath, int timeoutSeconds);

    // --- Symbol style JSON codec ----------------------------------------------
    // A new symbol from single-symbol style JSON, owned by the caller; null for
    // text or objects that are no such style, an unknown symbol type or an
    // empty "paint" array.
    static KaSymbol* KaSymbolFromJson(const QString& text);
    static KaSymbol* KaSymbolFromJson(QJsonObject object);
    // An empty object for null.
    static QJsonObject KaSymbolToJson(KaSymbol* symbol);
    static bool isSingleSymbolJson(QJsonObject object);

    // --- Label enumeration words ----------------------------------------------
    static KaLabeling::Placement decodeKaLabelingPlacement(const QString& text);
    static QString encodeKaLabelingPlacement(KaLabeling::Placement placement);
    static KaLabeling::QuadrantPosition decodeQuadrantPosition(const QString& text);
    static QString encodeQuadrantPosition(KaLabeling::QuadrantPosition quadrant);
    static QVector<KaLabeling::PredefinedPointPosition> decodePredefinedPositionOrder(const QString& text,
                                                                                      QChar separator);
    static QString encodePredefinedPositionOrder(const QVector<KaLabeling::PredefinedPointPosition>& order,
                                                 QChar separator);
    static KaLabeling::LinePlacementFlags decodeKaLabelingLinePlacementFlags(const QString& text, QChar separator);
    static QString encodeKaLabelingLiePlacementFlags(KaLabeling::LinePlacementFlags flags, QChar separator);

private:
    KaCoreModule();
    ~KaCoreModule();
    KaCoreModule(const KaCoreModule&) = delete;
    KaCoreModule& operator=(const KaCoreModule&) = delete;

    std::unique_ptr<KaCoreModulePrivate> d;
    static KaCoreModule* m_pInstance;
    static QUndoStack* m_pUndoStackInstance;
};
