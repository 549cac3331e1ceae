#pragma once

#include "KaDialog.h"
#include "KaWidgetModuleGlobal.h"

#include <memory>

class KaExportTask;
class KaExportPropertyDialogForm;

// Asks where and how a vector layer is written out: the target file (shapefile or CSV,
// by its suffix), the output reference system, the text encoding, all or the selected
// features, and for CSV whether geometries go along as WKT. Modal, GUI thread.
class KAWIDGETMODULE_EXPORT KaExportPropertyDialog : public KaDialog
{
    Q_OBJECT

public:
    enum KaExportExtent
    {
        AllFeatures = 0,
        SelectedFeatures = 1
    };

    explicit KaExportPropertyDialog(QWidget* parent = nullptr);
    ~KaExportPropertyDialog() override;

    // The remembered folder, the platform separator and name.
    void setSaveFIleName(const QString& name);
    void setSaveFile(const QString& path);
    void setSupportExportExtent(bool support);
    bool supportExportExtent() const;
    void setHasExportSelected(bool hasSelected);

    QString saveFile() const;
    // The file to write: the chosen folder, which must exist, and the chosen name with
    // separators removed, so the output stays in that folder; empty when no file can be
    // named so (no folder, no name, "." or "..").
    QString exportPath() const;
    int epsg() const;
    QString encoding() const;
    bool exportCsvWkt() const;
    KaExportExtent exportExtent() const;

    // An export task tied to the progress bar, not started; the output folder opens
    // when it succeeds. Its handlers run on the pool thread that runs the task.
    static KaExportTask* createExportTask(QObject* parent);

private slots:
    void slotAccept();

private:
    void browse();
    void updateCsvOption(const QString& text);
    void fitToRows();
    QString rememberedFolder() const;

    std::unique_ptr<KaExportPropertyDialogForm> ui;
    bool m_supportExtent = false;
};
