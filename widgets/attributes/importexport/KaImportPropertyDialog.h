#pragma once

#include "KaDialog.h"
#include "KaWidgetModuleGlobal.h"

#include <memory>

class KaImportPropertyDialogForm;
class KaVectorDataProvider;

// Asks which shapefile is imported, the reference system its coordinates are in and
// the text encoding of its attributes; both are guessed from the file when a path is
// entered or chosen. Modal, GUI thread. A file in a system the choices lack adds
// a choice showing that system, with epsg() -1 (the file's own), until the user
// picks another. The encoding shown is the one the import uses: a file's own that
// can be decoded (the choice is then fixed, an encoding beyond the two choices
// added under its name), else the first choice its bytes fit.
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
};
