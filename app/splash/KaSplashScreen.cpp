/*
 * Builds the picture window shown while the program starts. A separate form object creates the
 * labels and nested layouts on top of the splash. The constructor then styles them, selects the
 * language, fits the window to its picture and fills in the texts. The form holds only plain
 * pointers, while Qt's parent and layout ownership keeps the widgets alive. The order matters: the
 * labels must exist before they are styled, and the language must be chosen before the label texts
 * are translated.
 */
#include "KaSplashScreen.h"

#include "KaCoreModule.h"
#include "KaMapAppLanguage.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpacerItem>
#include <QVBoxLayout>

// The splash's widgets, laid out over the picture.
class KaSplashScreenForm
{
public:
    // The inner layouts are created without a parent and get one through addLayout; the spacer
    // likewise passes to the layout that receives it.
    void setupUi(QSplashScreen* splash)
    {
        if (splash->objectName().isEmpty())
            splash->setObjectName(QStringLiteral("KaSplashScreen"));
        splash->resize(659, 406);
        verticalLayout = new QVBoxLayout(splash);
        verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
        verticalLayout->setSpacing(0);
        verticalLayout->setContentsMargins(0, 72, 60, 6);

        horizontalLayout_2 = new QHBoxLayout();
        horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
        horizontalLayout_2->setSpacing(0);
        // The layout's own margins are read back so that only left and top are replaced and the
        // other two sides keep their values.
        const QMargins defaults = horizontalLayout_2->contentsMargins();
        horizontalLayout_2->setContentsMargins(50, 0, defaults.right(), defaults.bottom());

        verticalLayout_2 = new QVBoxLayout();
        verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
        verticalLayout_2->setSpacing(10);
        const QMargins innerDefaults = verticalLayout_2->contentsMargins();
        verticalLayout_2->setContentsMargins(0, 80, innerDefaults.right(), 103);

        label_SoftwareName = new QLabel(splash);
        label_SoftwareName->setObjectName(QStringLiteral("label_SoftwareName"));
        label_SoftwareName->setMinimumHeight(46);
        verticalLayout_2->addWidget(label_SoftwareName);
        label_Progress = new QLabel(splash);
        label_Progress->setObjectName(QStringLiteral("label_Progress"));
        label_Progress->setMinimumHeight(23);
        verticalLayout_2->addWidget(label_Progress);
        horizontalLayout_2->addLayout(verticalLayout_2);

        label_EarthIcon = new QLabel(splash);
        label_EarthIcon->setObjectName(QStringLiteral("label_EarthIcon"));
        horizontalLayout_2->addWidget(label_EarthIcon);
        // Index 0 is the text column, so it takes the spare width and the icon stays at the right.
        horizontalLayout_2->setStretch(0, 1);
        verticalLayout->addLayout(horizontalLayout_2);

        verticalSpacer = new QSpacerItem(20, 282, QSizePolicy::Minimum, QSizePolicy::Expanding);
        verticalLayout->addItem(verticalSpacer);

        horizontalLayout_3 = new QHBoxLayout();
        horizontalLayout_3->setObjectName(QStringLiteral("horizontalLayout_3"));
        horizontalLayout_3->setSpacing(6);
        label_info = new QLabel(splash);
        label_info->setObjectName(QStringLiteral("label_info"));
        label_info->setMinimumHeight(28);
        label_info->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
        horizontalLayout_3->addWidget(label_info);
        verticalLayout->addLayout(horizontalLayout_3);
        // Index 1 is the spacer, between the upper row at 0 and the info row at 2, so extra height
        // pushes the info line to the bottom.
        verticalLayout->setStretch(1, 1);

        splash->setWindowTitle(QCoreApplication::translate("CSplashScreen", "KaSplashScreen"));
    }

    QVBoxLayout* verticalLayout = nullptr;
    QHBoxLayout* horizontalLayout_2 = nullptr;
    QVBoxLayout* verticalLayout_2 = nullptr;
    QLabel* label_SoftwareName = nullptr;
    QLabel* label_Progress = nullptr;
    QLabel* label_EarthIcon = nullptr;
    QSpacerItem* verticalSpacer = nullptr;
    QHBoxLayout* horizontalLayout_3 = nullptr;
    QLabel* label_info = nullptr;
};

KaSplashScreen::KaSplashScreen(QWidget* parent)
    : QSplashScreen(parent, QPixmap(), Qt::WindowFlags())
    , m_form(new KaSplashScreenForm)
{
    m_form->setupUi(this);
    // not shown: font family names in style sheets.
    m_form->label_SoftwareName->setStyleSheet(QStringLiteral("color: white; font: bold 32px \"微软雅黑\";"));
    m_form->label_Progress->setStyleSheet(QStringLiteral("color: white; font: 12px \"微软雅黑\";"));
    m_form->label_info->setStyleSheet(
        QStringLiteral("color: white; font: 12px \"微软雅黑\"; padding-left: 8px; padding-right: 8px;"));

    // tr() looks its text up when called, so a language applied after the setText calls below
    // would leave those labels untranslated.
    KaMapAppLanguage::applySystemLanguage();

    const QPixmap picture(QStringLiteral(":/style/splash.png"));
    // The picture's size replaces the one given in setupUi.
    setFixedSize(picture.size());
    setPixmap(picture);
    m_form->label_EarthIcon->setPixmap(QPixmap(QStringLiteral(":/style/splash_Earth.png")));
    m_form->label_Progress->setText(tr("Loading..."));
    m_form->label_info->setText(tr("Maps drawn by the KaCore map engine"));
    // No separator is added: an untranslated name with major version 3 gives "Kalmora3".
    m_productText = tr("Kalmora") + QString::number(KaCoreModule::GetMajorVersion());
    m_form->label_SoftwareName->setText(m_productText);
}

KaSplashScreen::~KaSplashScreen()
{
    // Frees only the holder of the pointers; the widgets are children of the splash and go with
    // its base class.
    delete m_form;
}
