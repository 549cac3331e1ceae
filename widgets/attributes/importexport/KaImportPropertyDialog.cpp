#include "KaImportPropertyDialog.h"

#include "KaComboBoxItemDelegate.h"
#include "KaDataConvertController.h"
#include "KaFileFormRows.h"
#include "KaConfigIni.h"
#include "KaMessageBox.h"
#include "KaSpatialReference.h"
#include "KaVectorDataProvider.h"
#include "KaVectorLayer.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtDebug>

namespace
{
const QString kGroup = QStringLiteral("Import");
const QString kKey = QStringLiteral("OpenPath");

bool isShapefile(const QString& path)
{
    return QFileInfo(path).suffix().compare(QStringLiteral("shp"), Qt::CaseInsensitive) == 0;
}

// The code a file's reference system stands for, -1 when it is none we know.
int epsgOf(const KaSpatialReference* srs)
{
    if (!srs || srs->isNull())
        return 4326;
    const QString code = srs->authorityCode(srs->isGeographic() ? QStringLiteral("GEOGCS") : QStringLiteral("PROJCS"));
    if (!code.isEmpty())
        return code.toInt();
    // A projection without a code is used as its file defines it: a Mercator
    // of another central meridian or on the ellipsoid is no Web Mercator (the
    // reader gives a true one its code).
    if (srs->isProjected())
        return -1;
    if (srs->isGeocentric())
        return srs->attrValue(QStringLiteral("PROJECTION"), 0) != QLatin1String("WGS_1984") ? 4326 : -1;
    return -1;
}

// How the reference-system row names a file's own system: by its name, and
// where it has no code, as the file's definition (its name may be a known
// system's whose parameters it does not share).
QString shownSystemName(const KaSpatialReference* srs)
{
    const QString code = srs->authorityCode(srs->isGeographic() ? QStringLiteral("GEOGCS") : QStringLiteral("PROJCS"));
    const QString name = srs->name().isEmpty() ? KaImportPropertyDialog::tr("Unnamed system") : srs->name();
    return code.isEmpty() ? KaImportPropertyDialog::tr("%1 (as the file defines it)").arg(name) : name;
}

// Whether the shapefile has a .prj beside it, its suffix in any case.
bool hasProjectionFile(const QFileInfo& shp)
{
    const QFileInfoList entries = shp.dir().entryInfoList(QDir::Files | QDir::Hidden);
    for (const QFileInfo& entry : entries) {
        if (entry.completeBaseName() == shp.completeBaseName()
            && entry.suffix().compare(QStringLiteral("prj"), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}
}

class KaImportPropertyDialogForm : public KaFileFormRows
{
public:
    void setupUi(QWidget* form)
    {
        form->setObjectName(QStringLiteral("KaImportPropertyDialogClass"));
        setupFileRows(form, KaImportPropertyDialog::tr("File Path:"));
        verticalLayout->addLayout(gridLayout);

        setupButtons(form);
    }
};

KaImportPropertyDialog::KaImportPropertyDialog(QWidget* parent)
    : KaDialog(parent)
    , ui(new KaImportPropertyDialogForm)
{
    ui->setupUi(centralWidget());
    setFixedSize(400, 210);
    setWindowTitle(tr("Import File"));
    ui->fillChoices();
    connect(ui->pushButton_Ok, &QPushButton::clicked, this, &KaImportPropertyDialog::slotAccept);
    connect(ui->pushButton_Cancel, &QPushButton::clicked, this, &KaImportPropertyDialog::reject);
    connect(ui->toolButton_Open, &QToolButton::clicked, this, &KaImportPropertyDialog::browse);
    connect(ui->lineEdit, &QLineEdit::editingFinished, this, &KaImportPropertyDialog::slotUpdate);
}

KaImportPropertyDialog::~KaImportPropertyDialog() = default;

void KaImportPropertyDialog::setFile(const QString& path)
{
    ui->lineEdit->setText(path);
    slotUpdate();
}

QString KaImportPropertyDialog::file() const
{
    return ui->lineEdit->text();
}

int KaImportPropertyDialog::epsg() const
{
    return ui->comboBox_SRS->currentData(Qt::UserRole).toInt();
}

QString KaImportPropertyDialog::encoding() const
{
    return ui->comboBox_Encoding->currentText();
}

void KaImportPropertyDialog::browse()
{
    QString folder =
        KaConfigIni::config(kGroup, kKey, QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)).toString();
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString path = QFileDialog::getOpenFileName(this, tr("Choose a file"), folder,
                                                      tr("ESRI Shapefiles") + QStringLiteral(" (*.shp)"));
    if (path.isEmpty())
        return;
    ui->lineEdit->setText(path);
    KaConfigIni::setConfig(kGroup, kKey, QFileInfo(path).path());
    slotUpdate();
}

void KaImportPropertyDialog::slotUpdate()
{
    const QString path = ui->lineEdit->text();
    const QFileInfo info(path);
    // The row for the last file's own system goes with that file.
    const int ownIndex = ui->comboBox_SRS->findData(-1, Qt::UserRole, Qt::MatchExactly);
    if (ownIndex >= 0) {
        const bool wasShown = ui->comboBox_SRS->currentIndex() == ownIndex;
        ui->comboBox_SRS->removeItem(ownIndex);
        if (wasShown)
            ui->comboBox_SRS->setCurrentIndex(0);
    }
    if (path.isEmpty() || !info.isFile() || !isShapefile(path))
        return;
    // Only the two choices stay from an earlier file.
    while (ui->comboBox_Encoding->count() > 2)
        ui->comboBox_Encoding->removeItem(ui->comboBox_Encoding->count() - 1);
    ui->comboBox_Encoding->setEnabled(true);
    // Opened only to read what the file says of itself; released at once.
    const KaVectorLayer layer(path, KaLayer::layerNameFromPath(path), QStringLiteral("OGR"),
                              KaVectorLayer::LayerOptions(true));
    if (!layer.isValid())
        return;
    const KaSpatialReference* srs = layer.spatialReference();
    // A .prj the reader cannot understand leaves the file without a system,
    // which is no WGS 84: the import refuses such a file, and the row says
    // why rather than show a guess.
    if ((!srs || srs->isNull()) && hasProjectionFile(info)) {
        ui->comboBox_SRS->addItem(tr("The file's system is not understood"), -1);
        ui->comboBox_SRS->setCurrentIndex(ui->comboBox_SRS->count() - 1);
        showEncoding(layer.dataProvider());
        return;
    }
    const int code = epsgOf(srs);
    const int index = code != -1 ? ui->comboBox_SRS->findData(code, Qt::UserRole, Qt::MatchExactly) : -1;
    if (index >= 0)
        ui->comboBox_SRS->setCurrentIndex(index);
    // Metres of a UTM zone or a national grid read as degrees or as Web
    // Mercator would land far from where they belong: such a file is read in
    // its own system, shown as the row's choice, unless the user picks another.
    if (index < 0 && srs && !srs->isNull()) {
        ui->comboBox_SRS->addItem(shownSystemName(srs), -1);
        ui->comboBox_SRS->setCurrentIndex(ui->comboBox_SRS->count() - 1);
    }
    showEncoding(layer.dataProvider());
}

// The encoding the import will read the file in: the one it declares when
// that can be decoded (no other choice applies then), else the first that
// fits its bytes, which the user may change.
void KaImportPropertyDialog::showEncoding(KaVectorDataProvider* provider)
{
    QComboBox* box = ui->comboBox_Encoding;
    if (!provider)
        return;
    bool decides = false;
    const QString encoding = KaDataConvertController::proposedEncoding(provider, &decides);
    // Another encoding than the two choices is shown under the file's name for it.
    if (box->findText(encoding) < 0)
        box->addItem(encoding);
    box->setCurrentText(encoding);
    box->setEnabled(!decides);
}

void KaImportPropertyDialog::slotAccept()
{
    const QString path = ui->lineEdit->text();
    auto refuse = [this](const QString& text) {
        KaMessageBox::information(this, text, KaMessageBox::Ok);
        ui->lineEdit->setFocus();
    };
    if (path.isEmpty())
        return refuse(tr("Please choose a path to import the file"));
    const QFileInfo info(path);
    if (!info.isFile()) {
        qDebug().noquote() << QStringLiteral("导入文件%1不存在。").arg(path);
        return refuse(tr("The target file does not exist. Please verify that the path is correct"));
    }
    if (!QDir::match(QStringLiteral("*.shp"), info.fileName()))
        return refuse(tr("Importing the current file type is not supported"));
    KaConfigIni::setConfig(kGroup, kKey, info.path());
    accept();
}
