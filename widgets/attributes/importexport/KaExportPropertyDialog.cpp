#include "KaExportPropertyDialog.h"

#include "KaApplication.h"
#include "KaComboBoxItemDelegate.h"
#include "KaFileFormRows.h"
#include "KaConfigIni.h"
#include "KaCoreModule.h"
#include "KaExportTask.h"
#include "KaMessageBox.h"
#include "KaProgressManagerBar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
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
const QString kGroup = QStringLiteral("Export");
const QString kKey = QStringLiteral("SavePath");
const int kWidth = 380;

bool isCsv(const QString& path)
{
    return path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive);
}

// The name of a file an export to path would replace, empty when none: the
// CSV file, or the files of the shapefile set and of the one-per-kind sets
// a mixed layer is written to.
QString replacedFile(const QString& path)
{
    const QFileInfo info(path);
    if (isCsv(path))
        return info.exists() ? info.fileName() : QString();
    const QDir folder = info.dir();
    const QString base = info.completeBaseName();
    for (const QString& set :
         {base, base + QStringLiteral("_point"), base + QStringLiteral("_line"), base + QStringLiteral("_polygon")}) {
        for (const char* suffix : {".shp", ".shx", ".dbf"}) {
            const QString name = set + QLatin1String(suffix);
            if (folder.exists(name))
                return name;
        }
    }
    return QString();
}

// The finished message of an export, completed by the fields the file
// holds under other names ("NAME as NAME_1"); message is unchanged when
// there were none.
QString withRenamedFields(QString message, const KaExportTask& task)
{
    const QList<QPair<QString, QString>> renamed = task.renamedFields();
    if (renamed.isEmpty())
        return message;
    QStringList fields;
    for (const auto& field : renamed) {
        const QString name = field.first.trimmed().isEmpty() ? KaExportPropertyDialog::tr("(no name)") : field.first;
        fields << KaExportPropertyDialog::tr("%1 as %2").arg(name, field.second);
    }
    if (message.isEmpty())
        message = KaExportPropertyDialog::tr("%1 Completed.").arg(task.taskName());
    return message
           + KaExportPropertyDialog::tr(" Fields stored under another name: %1.")
                 .arg(fields.join(KaExportPropertyDialog::tr(", ")));
}

// The finished message of a failed export: the layer and why, as the writer
// said it (the field and its value); empty (the bar's own text) when no
// reason is known, as after a stop.
QString failureMessage(const KaExportTask& task)
{
    const QString reason = task.failureReason();
    if (reason.isEmpty())
        return QString();
    if (task.layerName().isEmpty())
        return KaExportPropertyDialog::tr("%1 Failed: %2").arg(task.taskName(), reason);
    return KaExportPropertyDialog::tr("%1 Failed. Layer '%2': %3").arg(task.taskName(), task.layerName(), reason);
}
}

class KaExportPropertyDialogForm : public KaFileFormRows
{
public:
    QLabel* label_ExportExtent = nullptr;
    QComboBox* comboBox_ExportExtent = nullptr;
    QCheckBox* checkBox = nullptr;

    void setupUi(QWidget* form)
    {
        form->setObjectName(QStringLiteral("KaExportPropertyDialogClass"));
        setupFileRows(form, KaExportPropertyDialog::tr("File:"));
        gridLayout->setColumnStretch(1, 1);

        label_ExportExtent = new QLabel(KaExportPropertyDialog::tr("Export Extent:"), form);
        label_ExportExtent->setObjectName(QStringLiteral("label_ExportExtent"));
        gridLayout->addWidget(label_ExportExtent, 3, 0);
        comboBox_ExportExtent = new QComboBox(form);
        comboBox_ExportExtent->setObjectName(QStringLiteral("comboBox_ExportExtent"));
        gridLayout->addWidget(comboBox_ExportExtent, 3, 1, 1, 2);

        checkBox = new QCheckBox(KaExportPropertyDialog::tr("Export Feature"), form);
        checkBox->setObjectName(QStringLiteral("checkBox"));
        gridLayout->addWidget(checkBox, 4, 1);

        verticalLayout->addLayout(gridLayout);
        verticalLayout->addSpacing(12);
        setupButtons(form);
    }
};

KaExportPropertyDialog::KaExportPropertyDialog(QWidget* parent)
    : KaDialog(parent)
    , ui(new KaExportPropertyDialogForm)
{
    ui->setupUi(centralWidget());
    setWindowTitle(tr("Export"));
    ui->lineEdit->setText(QDir::toNativeSeparators(rememberedFolder()));
    ui->fillChoices();
    ui->comboBox_ExportExtent->setItemDelegate(new KaComboBoxItemDelegate(ui->comboBox_ExportExtent));
    ui->comboBox_ExportExtent->addItem(tr("All Features"), int(AllFeatures));
    ui->comboBox_ExportExtent->addItem(tr("Selected Features"), int(SelectedFeatures));
    ui->comboBox_ExportExtent->setCurrentIndex(0);
    ui->comboBox_ExportExtent->hide();
    ui->label_ExportExtent->hide();
    ui->checkBox->setChecked(false);
    ui->checkBox->hide();
    connect(ui->toolButton_Open, &QToolButton::clicked, this, &KaExportPropertyDialog::browse);
    connect(ui->lineEdit, &QLineEdit::textChanged, this, &KaExportPropertyDialog::updateCsvOption);
    connect(ui->pushButton_Ok, &QPushButton::clicked, this, &KaExportPropertyDialog::slotAccept);
    connect(ui->pushButton_Cancel, &QPushButton::clicked, this, &KaExportPropertyDialog::reject);
    fitToRows();
}

KaExportPropertyDialog::~KaExportPropertyDialog() = default;

QString KaExportPropertyDialog::rememberedFolder() const
{
    return KaConfigIni::config(kGroup, kKey, QStandardPaths::writableLocation(QStandardPaths::DesktopLocation))
        .toString();
}

void KaExportPropertyDialog::setSaveFIleName(const QString& name)
{
    ui->lineEdit->setText(QDir::toNativeSeparators(rememberedFolder() + KaCoreModule::GetSeparator() + name));
}

void KaExportPropertyDialog::setSaveFile(const QString& path)
{
    ui->lineEdit->setText(QDir::toNativeSeparators(path));
}

void KaExportPropertyDialog::setSupportExportExtent(bool support)
{
    if (support == m_supportExtent)
        return;
    m_supportExtent = support;
    ui->comboBox_ExportExtent->setVisible(support);
    ui->label_ExportExtent->setVisible(support);
    fitToRows();
}

bool KaExportPropertyDialog::supportExportExtent() const
{
    return m_supportExtent;
}

void KaExportPropertyDialog::setHasExportSelected(bool hasSelected)
{
    QComboBox* box = ui->comboBox_ExportExtent;
    const int index = box->findData(int(SelectedFeatures));
    if (hasSelected) {
        if (index < 0)
            box->addItem(tr("Selected Features"), int(SelectedFeatures));
        box->setCurrentIndex(box->findData(int(SelectedFeatures)));
    } else if (index >= 0)
        box->removeItem(index);
}

QString KaExportPropertyDialog::saveFile() const
{
    return ui->lineEdit->text();
}

QString KaExportPropertyDialog::exportPath() const
{
    const QFileInfo chosen(QDir::fromNativeSeparators(saveFile()));
    const QString folder = chosen.path();
    const QString fileName = KaCoreModule::sanitizeFileName(chosen.fileName().trimmed());
    if (folder.isEmpty() || !QDir(folder).exists() || fileName.isEmpty() || fileName == QLatin1String(".")
        || fileName == QLatin1String(".."))
        return QString();
    return folder + QStringLiteral("/") + fileName;
}

int KaExportPropertyDialog::epsg() const
{
    return ui->comboBox_SRS->currentData(Qt::UserRole).toInt();
}

QString KaExportPropertyDialog::encoding() const
{
    return ui->comboBox_Encoding->currentText();
}

bool KaExportPropertyDialog::exportCsvWkt() const
{
    return ui->checkBox->isChecked();
}

KaExportPropertyDialog::KaExportExtent KaExportPropertyDialog::exportExtent() const
{
    if (!m_supportExtent)
        return AllFeatures;
    return KaExportExtent(ui->comboBox_ExportExtent->currentData(Qt::UserRole).toInt());
}

void KaExportPropertyDialog::updateCsvOption(const QString& text)
{
    if (isCsv(text)) {
        if (!ui->checkBox->isVisible()) {
            ui->checkBox->setChecked(true);
            ui->checkBox->show();
        }
    } else
        ui->checkBox->hide();
    fitToRows();
}

void KaExportPropertyDialog::fitToRows()
{
    // The extent row and the CSV option come and go: the dialog keeps its
    // width and is as tall as the rows it shows, measured in the font it shows.
    // A row shown or hidden is otherwise measured only once its layout's
    // posted request has run.
    ensurePolished();
    if (QLayout* form = centralWidget()->layout()) {
        form->invalidate();
        form->activate();
    }
    centralWidget()->updateGeometry();
    if (QLayout* whole = layout()) {
        whole->invalidate();
        whole->activate();
    }
    setFixedSize(kWidth, sizeHint().height());
}

void KaExportPropertyDialog::browse()
{
    const QString start =
        rememberedFolder() + KaCoreModule::GetSeparator() + QFileInfo(ui->lineEdit->text()).fileName();
    const QString shapefiles = tr("ESRI Shapefiles") + QStringLiteral(" (*.shp)");
    const QString csv = tr("Comma Separated Value") + QStringLiteral(" (*.csv)");
    QString selected = isCsv(start) ? csv : shapefiles;
    // Replacing an existing file is asked on acceptance, for the whole set.
    const QString path =
        QFileDialog::getSaveFileName(this, tr("Choose a Location"), start, shapefiles + QStringLiteral(";;") + csv,
                                     &selected, QFileDialog::DontConfirmOverwrite);
    if (path.isEmpty())
        return;
    ui->lineEdit->setText(QDir::toNativeSeparators(path));
    const QString folder = QFileInfo(path).absolutePath();
    if (QDir(folder).exists())
        KaConfigIni::setConfig(kGroup, kKey, folder);
}

void KaExportPropertyDialog::slotAccept()
{
    const QString path = ui->lineEdit->text();
    auto refuse = [this](const QString& text) {
        KaMessageBox::information(this, text, KaMessageBox::Ok);
        ui->lineEdit->setFocus();
    };
    if (path.isEmpty())
        return refuse(tr("Please choose a path to export the file"));
    const QFileInfo info(QDir::fromNativeSeparators(path));
    const QString suffix = info.suffix();
    if (suffix.compare(QStringLiteral("shp"), Qt::CaseInsensitive) != 0
        && suffix.compare(QStringLiteral("csv"), Qt::CaseInsensitive) != 0)
        return refuse(tr("Unsupported export format: this format is not currently supported"));
    const QString folder = info.path();
    if (!QDir(folder).exists()) {
        qDebug().noquote() << QStringLiteral("保存路径%1不存在，自动创建。").arg(folder);
        if (!QDir().mkpath(folder)) {
            qDebug().noquote() << QStringLiteral("自动创建导出保存路径%1失败！").arg(folder);
            return refuse(tr("The selected path is not writable"));
        }
    }
    // An earlier export is replaced only when the user says so (1: Yes).
    const QString target = exportPath();
    const QString replaced = target.isEmpty() ? QString() : replacedFile(target);
    if (!replaced.isEmpty()
        && KaMessageBox::question(this, tr("%1 already exists. Do you want to replace it?").arg(replaced),
                                  KaMessageBox::StandardButtons(KaMessageBox::Yes | KaMessageBox::No))
               != 1) {
        ui->lineEdit->setFocus();
        return;
    }
    KaConfigIni::setConfig(kGroup, kKey, QFileInfo(folder).absoluteFilePath());
    accept();
}

KaExportTask* KaExportPropertyDialog::createExportTask(QObject* parent)
{
    // The bar is made here, on the GUI thread, before any handler can ask for it.
    KaProgressManagerBar::instance();
    auto* task = new KaExportTask(parent);
    const int id = task->taskId();
    KaExportTaskSignalEmitter* emitter = task->kaSignals();
    // The handlers run on the pool thread: the progress bar takes calls from any
    // thread, and the folder is opened from the GUI thread. They read only the values
    // captured here, never the task, which the pool deletes after its run.
    QObject::connect(
        emitter, &KaExportTaskSignalEmitter::sigOnStart, emitter,
        [task, id](qint64) { KaProgressManagerBar::instance()->addTask(id, task->taskName(), 100, QString()); },
        Qt::DirectConnection);
    QObject::connect(
        emitter, &KaExportTaskSignalEmitter::sigOnProgress, emitter,
        [id](qint64 value) { KaProgressManagerBar::instance()->updateTaskProgress(id, int(value)); },
        Qt::DirectConnection);
    QObject::connect(
        emitter, &KaExportTaskSignalEmitter::sigOnFinish, emitter,
        [task, id](bool ok) {
            // A shapefile holds no time of day: the user learns which fields lost it.
            const QStringList lost = ok ? task->fieldsWithoutTime() : QStringList();
            QString message =
                lost.isEmpty()
                    ? QString()
                    : KaExportPropertyDialog::tr(
                          "%1 Completed. A shapefile keeps only the date: the time of day in %2 was not written.")
                          .arg(task->taskName(), lost.join(QStringLiteral(", ")));
            if (ok)
                message = withRenamedFields(message, *task);
            else
                message = failureMessage(*task);
            KaProgressManagerBar::instance()->finishTask(id, ok, message);
            // Why an export failed, and what a finished one left out or
            // renamed, stays until read: the bar's text goes after two seconds.
            if (!message.isEmpty())
                QMetaObject::invokeMethod(
                    qApp,
                    [message, ok]() {
                        if (ok)
                            KaMessageBox::information(KaApplication::mainWindowWidget(), message, KaMessageBox::Ok);
                        else
                            KaMessageBox::warning(KaApplication::mainWindowWidget(), message, KaMessageBox::Ok);
                    },
                    Qt::QueuedConnection);
            if (!ok)
                return;
            const QString folder = QFileInfo(task->exportName()).absolutePath();
            QMetaObject::invokeMethod(
                qApp, [folder]() { KaCoreModule::openFolder(folder); }, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    return task;
}
