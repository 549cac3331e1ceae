/*
 * Lets the user pick a shapefile to import together with its reference system and encoding. A path
 * arrives by typing, browsing or setFile, and each way ends in slotUpdate, which opens the file
 * briefly and preselects both boxes from what it declares. The user can still change those
 * choices. slotAccept checks the path again before closing the dialog, and the caller then reads
 * the result through file, epsg and encoding.
 */
#include "KaImportPropertyDialog.h"

#include "KaComboBoxItemDelegate.h"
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
// Config entry for the last used folder. browse starts from it, and both browse and slotAccept
// write it.
const QString kGroup = QStringLiteral("Import");
const QString kKey = QStringLiteral("OpenPath");
// Used both to fill the encoding box and to select from it, so the two texts cannot drift apart.
const QString kGb2312 = QStringLiteral("GB2312");

// Goes by the suffix alone and ignores case, so "roads.SHP" passes while "roads.shp.zip" does not.
bool isShapefile(const QString& path)
{
    return QFileInfo(path).suffix().compare(QStringLiteral("shp"), Qt::CaseInsensitive) == 0;
}

// The code a file's reference system stands for, -1 when it is none we know.
int epsgOf(const KaSpatialReference* srs)
{
    // A file without a reference system is treated as 4326, so the box moves to that entry instead
    // of keeping its earlier choice.
    if (!srs || srs->isNull())
        return 4326;
    // A projected system also contains a GEOGCS node for its base system, so the node has to match
    // the kind of system, or the code of the base would be returned.
    const QString code = srs->authorityCode(srs->isGeographic() ? QStringLiteral("GEOGCS") : QStringLiteral("PROJCS"));
    if (!code.isEmpty())
        return code.toInt();
    if (srs->isProjected())
    {
        const QString projection = srs->attrValue(QStringLiteral("PROJECTION"), 0);
        // Without an authority code the projection name decides. Whole names are compared, so
        // "Mercator_1SP" gives 3857 while "Transverse_Mercator" gives -1.
        for (const char* name : {"Mercator_1SP", "Mercator_2SP", "Mercator_Auxiliary_Sphere", "Mercator"})
        {
            if (projection == QLatin1String(name))
                return 3857;
        }
        return -1;
    }
    if (srs->isGeocentric())
        return srs->attrValue(QStringLiteral("PROJECTION"), 0) != QLatin1String("WGS_1984") ? 4326 : -1;
    return -1;
}

// A file that names GBK or its code page holds GB2312 text or more of the same
// family; the "GB2312" choice reads it whole (the import decodes it as GBK).
bool isGbkFamily(const QString& encoding)
{
    // Whole names, ignoring case: "cp936" matches, "GB18030" does not.
    for (const char* name : {"GBK", "CP936", "936", "MS936", "Windows-936"})
    {
        if (encoding.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}
}

// Builds the dialog's widgets and layouts on the given form. The form owns them through Qt
// parenting, so the pointers here are only for access.
class KaImportPropertyDialogForm
{
public:
    QVBoxLayout* verticalLayout = nullptr;
    QGridLayout* gridLayout = nullptr;
    QLabel* label = nullptr;
    QLineEdit* lineEdit = nullptr;
    QToolButton* toolButton_Open = nullptr;
    QLabel* label_2 = nullptr;
    QComboBox* comboBox_SRS = nullptr;
    QLabel* label_3 = nullptr;
    QComboBox* comboBox_Encoding = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QPushButton* pushButton_Ok = nullptr;
    QPushButton* pushButton_Cancel = nullptr;

    void setupUi(QWidget* form)
    {
        form->setObjectName(QStringLiteral("KaImportPropertyDialogClass"));
        verticalLayout = new QVBoxLayout(form);
        verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
        verticalLayout->setSpacing(6);
        verticalLayout->setContentsMargins(11, 11, 11, 11);
        gridLayout = new QGridLayout();
        gridLayout->setObjectName(QStringLiteral("gridLayout"));
        gridLayout->setSpacing(6);
        const QMargins margins = gridLayout->contentsMargins();
        // Widens the left and right margins only; top and bottom keep the values the layout
        // already had.
        gridLayout->setContentsMargins(18, margins.top(), 18, margins.bottom());

        // The labels share one look, and the object name is set so style sheets and findChild can
        // reach them.
        auto rightLabel = [form](const char* name, const QString& text) {
            auto* l = new QLabel(text, form);
            l->setObjectName(QLatin1String(name));
            l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            return l;
        };
        label = rightLabel("label", KaImportPropertyDialog::tr("File Path:"));
        gridLayout->addWidget(label, 0, 0);
        lineEdit = new QLineEdit(form);
        lineEdit->setObjectName(QStringLiteral("lineEdit"));
        lineEdit->setMinimumHeight(26);
        gridLayout->addWidget(lineEdit, 0, 1);
        toolButton_Open = new QToolButton(form);
        toolButton_Open->setObjectName(QStringLiteral("toolButton_Open"));
        toolButton_Open->setIcon(QIcon(QStringLiteral(":/Resource/open_file_dialog.svg")));
        toolButton_Open->setIconSize(QSize(24, 24));
        toolButton_Open->setFixedSize(24, 24);
        toolButton_Open->setCursor(Qt::PointingHandCursor);
        gridLayout->addWidget(toolButton_Open, 0, 2);

        label_2 = rightLabel("label_2", KaImportPropertyDialog::tr("Projection:"));
        gridLayout->addWidget(label_2, 1, 0);
        comboBox_SRS = new QComboBox(form);
        comboBox_SRS->setObjectName(QStringLiteral("comboBox_SRS"));
        comboBox_SRS->setMinimumHeight(26);
        gridLayout->addWidget(comboBox_SRS, 1, 1);

        label_3 = rightLabel("label_3", KaImportPropertyDialog::tr("Encoding:"));
        gridLayout->addWidget(label_3, 2, 0);
        comboBox_Encoding = new QComboBox(form);
        comboBox_Encoding->setObjectName(QStringLiteral("comboBox_Encoding"));
        comboBox_Encoding->setMinimumHeight(26);
        gridLayout->addWidget(comboBox_Encoding, 2, 1);
        verticalLayout->addLayout(gridLayout);

        horizontalLayout = new QHBoxLayout();
        horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
        horizontalLayout->setSpacing(6);
        // The expanding spacer takes up the free width and pushes both buttons to the right edge.
        horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        pushButton_Ok = new QPushButton(KaImportPropertyDialog::tr("Ok"), form);
        pushButton_Ok->setObjectName(QStringLiteral("pushButton_Ok"));
        pushButton_Ok->setDefault(true);
        horizontalLayout->addWidget(pushButton_Ok);
        pushButton_Cancel = new QPushButton(KaImportPropertyDialog::tr("cancel"), form);
        pushButton_Cancel->setObjectName(QStringLiteral("pushButton_Cancel"));
        horizontalLayout->addWidget(pushButton_Cancel);
        verticalLayout->addLayout(horizontalLayout);
    }
};

KaImportPropertyDialog::KaImportPropertyDialog(QWidget* parent)
    : KaDialog(parent)
    , ui(new KaImportPropertyDialogForm)
{
    ui->setupUi(centralWidget());
    setFixedSize(400, 210);
    setWindowTitle(tr("Import File"));
    // The code travels as item data, where slotUpdate looks it up and epsg reads it. The shown
    // text can therefore be translated freely.
    ui->comboBox_SRS->addItem(tr("WGS84"), 4326);
    ui->comboBox_SRS->addItem(tr("Mercator"), 3857);
    ui->comboBox_Encoding->addItem(QStringLiteral("UTF-8"));
    ui->comboBox_Encoding->addItem(kGb2312);
    for (QComboBox* box : {ui->comboBox_SRS, ui->comboBox_Encoding})
    {
        // A view does not take ownership of its delegate, so the box is made its parent and
        // deletes it.
        box->setItemDelegate(new KaComboBoxItemDelegate(box));
        box->setCurrentIndex(0);
    }
    connect(ui->pushButton_Ok, &QPushButton::clicked, this, &KaImportPropertyDialog::slotAccept);
    connect(ui->pushButton_Cancel, &QPushButton::clicked, this, &KaImportPropertyDialog::reject);
    connect(ui->toolButton_Open, &QToolButton::clicked, this, &KaImportPropertyDialog::browse);
    // Fires on Return or loss of focus, so a typed path is opened once and not at each keystroke.
    connect(ui->lineEdit, &QLineEdit::editingFinished, this, &KaImportPropertyDialog::slotUpdate);
}

KaImportPropertyDialog::~KaImportPropertyDialog() = default;

// Setting the text from code does not emit editingFinished, so slotUpdate has to be called here;
// browse does the same.
void KaImportPropertyDialog::setFile(const QString& path)
{
    ui->lineEdit->setText(path);
    slotUpdate();
}

QString KaImportPropertyDialog::file() const
{
    return ui->lineEdit->text();
}

// Gives 4326 or 3857, the only codes in the box, whatever code the file itself declares.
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
    QString folder = KaConfigIni::config(kGroup, kKey, QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)).toString();
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString path = QFileDialog::getOpenFileName(this, tr("Choose a file"), folder, tr("ESRI Shapefiles") + QStringLiteral(" (*.shp)"));
    // An empty path means the user cancelled: the old path and the remembered folder stay.
    if (path.isEmpty())
        return;
    ui->lineEdit->setText(path);
    KaConfigIni::setConfig(kGroup, kKey, QFileInfo(path).path());
    slotUpdate();
}

// Fills the two boxes from the file and stays silent on failure, since it also runs while the user
// is still editing. An empty path, a missing file, another suffix or a layer that does not open
// leaves both boxes as they were; slotAccept does the complaining.
void KaImportPropertyDialog::slotUpdate()
{
    const QString path = ui->lineEdit->text();
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile() || !isShapefile(path))
        return;
    // Opened only to read what the file says of itself; released at once.
    const KaVectorLayer layer(path, KaLayer::layerNameFromPath(path), QStringLiteral("OGR"), KaVectorLayer::LayerOptions(true));
    if (!layer.isValid())
        return;
    const int code = epsgOf(layer.spatialReference());
    if (code != -1)
    {
        // Codes outside the box are ignored: 3857 selects the second entry, while 4490 gives index
        // -1 and keeps the current choice.
        const int index = ui->comboBox_SRS->findData(code, Qt::UserRole, Qt::MatchExactly);
        if (index >= 0)
            ui->comboBox_SRS->setCurrentIndex(index);
    }
    // The box is not editable, so setCurrentText selects a matching entry and does nothing for an
    // encoding that is not listed.
    const QString encoding = layer.dataProvider() ? layer.dataProvider()->encoding() : QString();
    if (isGbkFamily(encoding))
        ui->comboBox_Encoding->setCurrentText(kGb2312);
    else if (!encoding.isEmpty())
        ui->comboBox_Encoding->setCurrentText(encoding);
}

// Checks run from the cheapest question to the most specific, and the first failure shows its
// message and ends the attempt. Only a path that passes them all is remembered and closes the
// dialog.
void KaImportPropertyDialog::slotAccept()
{
    const QString path = ui->lineEdit->text();
    // Keeps the dialog open and puts the cursor back in the path field for correction.
    auto refuse = [this](const QString& text) {
        KaMessageBox::information(this, text, KaMessageBox::Ok);
        ui->lineEdit->setFocus();
    };
    if (path.isEmpty())
        return refuse(tr("Please choose a path to import the file"));
    const QFileInfo info(path);
    if (!info.isFile())
    {
        qDebug().noquote() << QStringLiteral("导入文件%1不存在。").arg(path);
        return refuse(tr("The target file does not exist. Please verify that the path is correct"));
    }
    // QDir::match ignores case, so "ROADS.SHP" is accepted here as it is in slotUpdate.
    if (!QDir::match(QStringLiteral("*.shp"), info.fileName()))
        return refuse(tr("Importing the current file type is not supported"));
    // Stores the folder, not the file, so a typed path also sets where the next browse starts.
    KaConfigIni::setConfig(kGroup, kKey, info.path());
    accept();
}
