#pragma once

#include "KalmoraApplicationGlobal.h"

#include <QDialog>
#include <QList>

class QPushButton;

// The system configuration asked after an accepted administrator password:
// the update address and the console-log switch, each applied by its own
// "应用"; "继续" hands the applied values to the core module for this run,
// "退出" ends the program. Writes no settings file.
class KALMORAAPPLICATION_EXPORT KaSystemConfigDialog : public QDialog
{
    Q_OBJECT
public:
    enum E_KA_CONFIG_RESULT
    {
        ConfigNoChoice = 0,
        ConfigExit = 1,
        ConfigContinue = 2
    };
    enum E_KA_ROW_KIND
    {
        TextRow = 0,
        CheckRow = 1
    };
    struct ST_KA_CONFIG_ROW
    {
        bool modified = false;
        E_KA_ROW_KIND kind = TextRow;
        QString label;
        QString value;
        QString applied;
        QWidget* input = nullptr;
        QPushButton* apply = nullptr;
    };

    explicit KaSystemConfigDialog(QWidget* parent = nullptr);

    int resultCode() const { return m_result; }
    const QList<ST_KA_CONFIG_ROW>& rows() const { return m_rows; }
    // After "继续": hands the applied values to the core module; false (and
    // nothing handed over) otherwise.
    bool writeBack() const;

public slots:
    void reject() override;

private:
    void addRow(E_KA_ROW_KIND kind, const QString& label, const QString& value);
    void slotInputChanged(int row);
    void slotApply(int row);
    void finishWith(int result);
    QString currentContent(int row) const;

    QList<ST_KA_CONFIG_ROW> m_rows;
    int m_result = ConfigNoChoice;
};

// Runs the form; true exactly when it ended with "继续" (values handed over).
KALMORAAPPLICATION_EXPORT bool RunSystemConfigForm();
