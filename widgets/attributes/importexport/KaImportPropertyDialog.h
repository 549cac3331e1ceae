#pragma once

#include "KaDialog.h"
#include "KaWidgetModuleGlobal.h"

#include <memory>

class KaImportPropertyDialogForm;
class KaVectorDataProvider;

// Asks which shapefile is imported, the reference system its coordinates are in and
// the text encoding of its attributes; both are guessed from the file when a path is
// entered or chosen. Modal, GUI thread. epsg() is -1 (the file's own system) for a
// file in a system the choices lack, until the user picks one. The encoding shown is
// the one the import uses: a file's own that can be decoded (the choice is then
// fixed, an encoding beyond the two choices added under its name), else the first
// choice its bytes fit.
class KAWIDGETMODULE_EXPORT KaImportPropertyDialog : public KaDialog
{
    Q_OBJECT

public:
    explicit KaImportPropertyDialog(QWidget* parent = nullptr);
    ~KaImportPropertyDialog() override;

    void setFile(const QString& path);
    QString file() const;
    int epsg() const;
    QString encoding() const;

private slots:
    void slotAccept();
    void slotUpdate();

private:
    void browse();
    void showEncoding(KaVectorDataProvider* provider);

    std::unique_ptr<KaImportPropertyDialogForm> ui;
    // The file names a reference system none of the choices stands for and the
    // user has not picked one since: the import reads it in the file's own.
    bool m_fileOwnSrs = false;
};
