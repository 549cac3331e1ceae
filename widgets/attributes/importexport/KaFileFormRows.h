#pragma once

class QComboBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QString;
class QToolButton;
class QVBoxLayout;
class QWidget;

// The parts the import and export dialogs' forms share: a file path with its open
// button, the reference-system and encoding choices, and the Ok/Cancel row.
class KaFileFormRows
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

    // The form's layouts and rows 0 to 2 of its grid; the grid is not yet placed.
    // fileText: the path's label, translated.
    void setupFileRows(QWidget* form, const QString& fileText);
    // The Ok/Cancel row, last in the form.
    void setupButtons(QWidget* form);
    // WGS84 and Mercator, UTF-8 and GB2312, the first of each chosen.
    void fillChoices();
};
