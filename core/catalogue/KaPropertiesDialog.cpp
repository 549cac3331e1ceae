/*
 * Shows a layer's properties in a three-page dialog and writes edits back to the layer. The form
 * class builds the widgets in code; the dialog fills them from the layer, connects the slots, and
 * from then on each edit enables the Apply button, whose enabled state is the only record of
 * pending changes. Apply copies form values to the layer, and Ok applies first if Apply is
 * enabled. A table from level to scale, filled during setup, turns levels into scales and back.
 * Filling must come before connecting, or the filling would itself count as edits.
 */
#include "KaPropertiesDialog.h"

#include "KaCoreModule.h"
#include "KaLayer.h"
#include "KaVectorDataProvider.h"
#include "KaVectorLayer.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>

namespace
{
// Levels run from 0 to 21. The level boxes and the scale table are both filled up to this count,
// so a box index can be used directly as a key of the table.
const int kLevelCount = 22;
// Counted in QString's UTF-16 units, so a character outside the basic plane counts as two.
const int kMaxNameLength = 150;

// The form's texts are filed under the form's own class name; each is marked
// where it stands for the translation tools.
QString tr2(const char* text)
{
    // Without a matching translation Qt returns the source text itself, so the Chinese text is
    // what then appears. The literal has to be UTF-8, as translate() reads it that way.
    return QCoreApplication::translate("KaPropertiesDialogClass", text);
}
}

// The widgets of the dialog, by the object names the form gives them.
class KaPropertiesDialogForm
{
public:
    // None of these pointers is initialised by the class; they hold nothing usable until setupUi()
    // has run. The form does not delete the widgets either: Qt's parent-child tree owns them.
    QPushButton* pushButton_Routine;
    QPushButton* pushButton_Style;
    QPushButton* pushButton_Bubble;
    QButtonGroup* buttonGroup;
    QStackedWidget* stackedWidget;
    QWidget* PageGeneral;
    QWidget* PageStyle;
    QWidget* PageBubble;
    QLineEdit* lineEdit_LayerName;
    QPushButton* pushButton_PropertyField;
    QComboBox* comboBox_NameField;
    QComboBox* comboBox_AnnotationField;
    QLabel* label_mincoord;
    QLabel* label_maxcoord;
    QRadioButton* radioButton_AllDisplay;
    QRadioButton* radioButton_RangeDisplay;
    QComboBox* comboBox_MinLevel;
    QLabel* label_minscale;
    QComboBox* comboBox_MaxLevel;
    QLabel* label_maxscale;
    QLabel* label_Feature;
    QLabel* label_CreateDate;
    QGridLayout* gridLayout_Bubble;
    QLabel* label_display;
    QComboBox* comboBox_BubbleContent;
    QComboBox* comboBox_BubbleField;
    QRadioButton* radioButton_BubbleText;
    QRadioButton* radioButton_BubbleWebUrl;
    QRadioButton* radioButton_BubbleRTSPUrl;
    QPushButton* pushButton_Apply;
    QPushButton* pushButton_Ok;
    QPushButton* pushButton_Cancel;

    // Returns the pointer with its own type, so that creating, naming, storing and adding a widget
    // fit in one expression. It serves layouts too, since they are also QObjects.
    template <typename T>
    static T* named(T* widget, const char* name)
    {
        widget->setObjectName(QLatin1String(name));
        return widget;
    }

    // The button has no parent yet; it gets one when the layout it is added to belongs to a
    // widget. The text is a translation key, passed through tr2() here, so callers must hand over
    // the untranslated source.
    static QPushButton* button(const char* name, const char* text)
    {
        QPushButton* b = named(new QPushButton(tr2(text)), name);
        b->setMinimumSize(74, 25);
        return b;
    }

    static QLabel* label(const char* name, const char* text) { return named(new QLabel(tr2(text)), name); }

    // The page buttons, the three pages and the dialog's buttons, built in
    // the form's order.
    void setupUi(QWidget* form)
    {
        // Each setup function below returns a layout or page that has no parent yet. Adding it to
        // the outer grid or to the stacked widget hands it over, together with the widgets inside
        // it, to the form's widget tree.
        form->resize(394, 491);
        auto* outer = named(new QGridLayout(form), "gridLayout_2");
        outer->setSpacing(6);
        outer->setContentsMargins(11, 11, 11, 11);
        outer->addLayout(setupPageButtons(form), 0, 0);

        stackedWidget = named(new QStackedWidget(form), "stackedWidget");
        stackedWidget->addWidget(setupGeneralPage());
        stackedWidget->addWidget(setupStylePage());
        stackedWidget->addWidget(setupBubblePage());
        // Must agree with the button checked in setupPageButtons(): the general page is added
        // first, so index 0 belongs to pushButton_Routine.
        stackedWidget->setCurrentIndex(0);
        outer->addWidget(stackedWidget, 1, 0);

        outer->addLayout(setupDialogButtons(), 2, 0);
    }

private:
    // The buttons that choose the page, one of them always checked.
    QLayout* setupPageButtons(QWidget* form)
    {
        auto* pages = named(new QHBoxLayout(), "horizontalLayout_2");
        pushButton_Routine = button("pushButton_Routine", QT_TRANSLATE_NOOP("KaPropertiesDialogClass", "常规"));
        pushButton_Style = button("pushButton_Style", QT_TRANSLATE_NOOP("KaPropertiesDialogClass", "样式"));
        pushButton_Bubble = button("pushButton_Bubble", QT_TRANSLATE_NOOP("KaPropertiesDialogClass", "气泡"));
        // A QButtonGroup is exclusive by default: checking one button unchecks the others, and
        // clicking the checked one leaves it checked. That is why the page slots only switch the
        // page and never touch the check states.
        buttonGroup = new QButtonGroup(form);
        buttonGroup->setObjectName(QStringLiteral("buttonGroup"));
        for (QPushButton* b : {pushButton_Routine, pushButton_Style, pushButton_Bubble}) {
            b->setCheckable(true);
            buttonGroup->addButton(b);
            pages->addWidget(b);
        }
        pushButton_Routine->setChecked(true);
        // The expanding spacer takes the spare width, which keeps the page buttons at the left.
        pages->addSpacerItem(new QSpacerItem(98, 17, QSizePolicy::Expanding, QSizePolicy::Minimum));
        return pages;
    }

    // Name, fields, extent, visible levels, feature count and date.
    QWidget* setupGeneralPage()
    {
        PageGeneral = named(new QWidget(), "PageGeneral");
        auto* general = named(new QGridLayout(PageGeneral), "gridLayout_4");
        auto* grid = named(new QGridLayout(), "gridLayout_3");
        // With the grid attached to the page before it is filled, every widget added below gets
        // PageGeneral as its parent at once. The two radio buttons need that common parent,
        // because Qt makes radio buttons exclusive among siblings.
        general->addLayout(grid, 0, 0);
        general->addItem(new QSpacerItem(20, 3), 1, 0);
        // Takes up the spare height so that the rows stay together at the top when the dialog
        // grows.
        general->addItem(new QSpacerItem(348, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 2, 0);
        grid->addWidget(label("label", QT_TRANSLATE_NOOP("KaPropertiesDialogClass", "图层名称：")), 0, 0);
        grid->addWidget(lineEdit_LayerName = named(new QLineEdit(), "lineEdit_LayerName"), 0, 1);
        grid->addWidget(pushButton_PropertyField = button("pushButton_PropertyField",
                                                          QT_TRANSLATE_NOOP("KaPropertiesDialogClass", "属性字段")),
                        0, 6);
        grid->addWidget(label("label_2", QT_TRANSLATE_NOOP("KaPropertiesDialogClass", "名称字段：")), 1, 0);
        grid->addWidget(comboBox_NameField = named(new QComboBox(), "comboBox_NameField"), 1, 1);
        grid->addWidget(label("label_10", QT_TRANSLATE_NOOP("KaPropertiesDialogClass", "标注字段：")), 2, 0);
        grid->addWidget(comboBox_AnnotationField = named(new QComboBox(), "comboBox_AnnotationField"), 2, 1);
        comboBox_NameField->setMinimumSize(210, 25);
        comboBox_AnnotationField->setMinimumSize(210, 25);
        grid->addWidget(label("label_3", QT_TRANSLATE_NOOP("KaPropertiesDialogClass", "最小坐标：")), 3, 0);
        grid->addWidget(label_mincoord = named(new QLabel(), "label_mincoord"), 3, 1);
        grid->addWidget(label("label_4", QT_TRANSLATE_NOOP("KaPropertiesDialogClass", "最大坐标：")), 4, 0);
        grid->addWidget(label_maxcoord = named(new QLabel(), "label_maxcoord"), 4, 1);
        grid->addWidget(label("label_5", QT_TRANSLATE_NOOP("KaPropertiesDialogClass", "可见范围：")), 5, 0);
        grid->addWidget(radioButton_AllDisplay =
                            named(new QRadioButton(tr2(QT_TRANSLATE_NOOP("KaPropertiesDialogClass", "总是显示"))),
                                  "radioButton_AllDisplay"),
                        5, 1);
        grid->addWidget(
            radioButton_RangeDisplay =
                named(new QRadioButton(tr2(QT_TRANSLATE_NOOP("KaPropertiesDialogClass", "在级别(比例)范围内显示"))),
                      "radioButton_RangeDisplay"),
            6, 1);
        // A starting state for layers whose values are not loaded; InitPropertiesDialog() sets
        // both radio buttons again from the layer.
        radioButton_AllDisplay->setChecked(true);
        grid->addWidget(label("label_7", QT_TRANSLATE_NOOP("KaPropertiesDialogClass", "   最小级别")), 7, 1);
        grid->addWidget(comboBox_MinLevel = named(new QComboBox(), "comboBox_MinLevel"), 7, 2);
        grid->addWidget(label_minscale = named(new QLabel(), "label_minscale"), 7, 3);
        grid->addWidget(label("label_8", QT_TRANSLATE_NOOP("KaPropertiesDialogClass", "   最大级别")), 8, 1);
        grid->addWidget(comboBox_MaxLevel = named(new QComboBox(), "comboBox_MaxLevel"), 8, 2);
        grid->addWidget(label_maxscale = named(new QLabel(), "label_maxscale"), 8, 3);
        // Items go in by ascending level, so the index of an item is its level: index 5 reads
        // "5级". The slots and Apply depend on this. The number is filled in after translation, so
        // that the lookup key keeps its %1 and a translation may place it elsewhere.
        for (int level = 0; level < kLevelCount; ++level) {
            comboBox_MinLevel->addItem(tr2(QT_TRANSLATE_NOOP("KaPropertiesDialogClass", "%1级")).arg(level));
            comboBox_MaxLevel->addItem(tr2(QT_TRANSLATE_NOOP("KaPropertiesDialogClass", "%1级")).arg(level));
        }
        grid->addWidget(label("label_6", QT_TRANSLATE_NOOP("KaPropertiesDialogClass", "    包含：")), 9, 0);
        grid->addWidget(label_Feature = named(new QLabel(), "label_Feature"), 9, 1);
        grid->addWidget(label("label_12", QT_TRANSLATE_NOOP("KaPropertiesDialogClass", "创建时间：")), 10, 0);
        grid->addWidget(label_CreateDate = named(new QLabel(), "label_CreateDate"), 10, 1);
        return PageGeneral;
    }

    QWidget* setupStylePage()
    {
        PageStyle = named(new QWidget(), "PageStyle");
        named(new QGridLayout(PageStyle), "gridLayout");
        return PageStyle;
    }

    // What a feature's bubble shows and how its field is read.
    QWidget* setupBubblePage()
    {
        PageBubble = named(new QWidget(), "PageBubble");
        auto* bubbleOuter = named(new QGridLayout(PageBubble), "gridLayout_9");
        gridLayout_Bubble = named(new QGridLayout(), "gridLayout_Bubble");
        bubbleOuter->addLayout(gridLayout_Bubble, 0, 0);
        gridLayout_Bubble->addWidget(
            label_display = label("label_display", QT_TRANSLATE_NOOP("KaPropertiesDialogClass", "显示内容：")), 0, 0);
        gridLayout_Bubble->addWidget(comboBox_BubbleContent = named(new QComboBox(), "comboBox_BubbleContent"), 0, 1);
        // The order matters: SlotComboBoxBubbleContentCurrentIndexChanged() takes index 0 to be
        // the attribute value and shows the field rows only for it.
        comboBox_BubbleContent->addItems({tr2(QT_TRANSLATE_NOOP("KaPropertiesDialogClass", "属性字段值")),
                                          tr2(QT_TRANSLATE_NOOP("KaPropertiesDialogClass", "附件图片"))});
        gridLayout_Bubble->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 2);
        gridLayout_Bubble->addWidget(label("label_43", QT_TRANSLATE_NOOP("KaPropertiesDialogClass", "属性字段：")), 1,
                                     0);
        gridLayout_Bubble->addWidget(comboBox_BubbleField = named(new QComboBox(), "comboBox_BubbleField"), 1, 1);
        for (QComboBox* box : {comboBox_BubbleContent, comboBox_BubbleField}) {
            box->setFixedWidth(210);
            box->setMinimumHeight(25);
        }
        QLabel* hint =
            label("label_44", QT_TRANSLATE_NOOP("KaPropertiesDialogClass", "所选字段的内容，将会在气泡中显示"));
        hint->setStyleSheet(QStringLiteral("color: rgb(170, 170, 170);"));
        gridLayout_Bubble->addWidget(hint, 2, 1);
        gridLayout_Bubble->addWidget(label("label_45", QT_TRANSLATE_NOOP("KaPropertiesDialogClass", "字段内容：")), 3,
                                     0);
        gridLayout_Bubble->addWidget(
            radioButton_BubbleText = named(new QRadioButton(tr2(QT_TRANSLATE_NOOP("KaPropertiesDialogClass", "文本"))),
                                           "radioButton_BubbleText"),
            3, 1);
        gridLayout_Bubble->addWidget(
            radioButton_BubbleWebUrl =
                named(new QRadioButton(tr2(QT_TRANSLATE_NOOP("KaPropertiesDialogClass", "网页地址"))),
                      "radioButton_BubbleWebUrl"),
            4, 1);
        gridLayout_Bubble->addWidget(
            radioButton_BubbleRTSPUrl =
                named(new QRadioButton(tr2(QT_TRANSLATE_NOOP("KaPropertiesDialogClass", "RTSP视频流地址"))),
                      "radioButton_BubbleRTSPUrl"),
            5, 1);
        // These three radio buttons share PageBubble as parent, so they exclude each other without
        // affecting the pair on the general page.
        radioButton_BubbleText->setChecked(true);
        gridLayout_Bubble->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 6, 0);
        return PageBubble;
    }

    QLayout* setupDialogButtons()
    {
        auto* buttons = named(new QHBoxLayout(), "horizontalLayout");
        buttons->addSpacerItem(new QSpacerItem(158, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        buttons->addWidget(pushButton_Apply =
                               button("pushButton_Apply", QT_TRANSLATE_NOOP("KaPropertiesDialogClass", "应用")));
        buttons->addWidget(pushButton_Ok =
                               button("pushButton_Ok", QT_TRANSLATE_NOOP("KaPropertiesDialogClass", "确定")));
        buttons->addWidget(pushButton_Cancel =
                               button("pushButton_Cancel", QT_TRANSLATE_NOOP("KaPropertiesDialogClass", "取消")));
        return buttons;
    }
};

// How much gets connected depends on the layer. A null layer leaves only Cancel working, a layer
// that is not a vector layer adds the title and a plain Ok, and a vector layer gets the filled
// form and all slots. The slots that use m_layer are therefore connected only when it is not null.
KaPropertiesDialog::KaPropertiesDialog(KaLayer* layer, KaMapGraphicsView* view, QWidget* parent)
    : KaDialog(parent)
    , m_form(new KaPropertiesDialogForm)
    , m_layer(layer)
    , m_view(view)
{
    QWidget* body = new QWidget(this);
    m_form->setupUi(body);
    setCentralWidget(body);
    // Cancel writes nothing to the layer, but it does not take back what an earlier Apply has
    // written.
    connect(m_form->pushButton_Cancel, &QPushButton::clicked, this, &QDialog::reject);
    if (!layer)
        return;
    setWindowTitle(QStringLiteral("[") + layer->name() + QStringLiteral("]")
                   + tr2(QT_TRANSLATE_NOOP("KaPropertiesDialogClass", "图层属性")));
    if (layer->type() != KaLayer::VectorLayer) {
        connect(m_form->pushButton_Ok, &QPushButton::clicked, this, &QDialog::accept);
        return;
    }
    // The order is needed. Adding field names moves an empty combo box from index -1 to 0, and
    // setting the levels changes indexes as well; with the slots already connected, each of these
    // would run them as if the user had made an edit.
    InitPropertiesDialog(layer);
    InitPropertiesDialogSlots();
}

// Defined here, where KaPropertiesDialogForm is a complete type, which the smart pointer m_form
// needs to delete it.
KaPropertiesDialog::~KaPropertiesDialog() = default;

// Fills the table that scaleText(), the level lookup in InitPropertiesDialog() and Apply read. It
// has to run before any of them.
void KaPropertiesDialog::InitVisibilityOfScaleRange()
{
    // Every level the boxes offer has its scale, so the last one is never 0.
    for (int level = 0; level < kLevelCount; ++level)
        m_levelScales.insert(level, KaCoreModule::Instance()->convertKaMapScale(level));
}

// A level missing from the table, such as the -1 of a box with no selection, gives a scale of 0
// instead of failing.
QString KaPropertiesDialog::scaleText(int level) const
{
    return tr2(QT_TRANSLATE_NOOP("KaPropertiesDialogClass", "1比%1")).arg(m_levelScales.value(level, 0.0));
}

void KaPropertiesDialog::SetLayerLabelScale(int minLevel, int maxLevel) const
{
    m_form->label_minscale->setText(QStringLiteral("(") + scaleText(minLevel) + QStringLiteral(")"));
    m_form->label_maxscale->setText(QStringLiteral("(") + scaleText(maxLevel) + QStringLiteral(")"));
}

// Loads the layer into the form and leaves Apply disabled. Without a vector layer or a data
// provider the field lists, extent and feature count stay empty, while the name and the visible
// range are still filled in.
void KaPropertiesDialog::InitPropertiesDialog(KaLayer* layer)
{
    m_form->lineEdit_LayerName->setText(layer->name());
    auto* vectorLayer = qobject_cast<KaVectorLayer*>(layer);
    KaVectorDataProvider* provider = vectorLayer ? vectorLayer->dataProvider() : nullptr;
    if (provider) {
        const QStringList names = provider->featureDefn().names();
        m_form->comboBox_NameField->addItems(names);
        m_form->comboBox_AnnotationField->addItems(names);
        // Coordinates are shown with six significant digits, not six decimals: 116.391275 becomes
        // "116.391" and 1234567 becomes "1.23457e+06". The labels are for display and are not read
        // back.
        const KaRectangle extent = provider->sourceExtent();
        // A space after the comma, as in written text.
        m_form->label_mincoord->setText(QString::number(extent.xMin(), 'g', 6) + QStringLiteral(", ")
                                        + QString::number(extent.yMin(), 'g', 6));
        m_form->label_maxcoord->setText(QString::number(extent.xMax(), 'g', 6) + QStringLiteral(", ")
                                        + QString::number(extent.yMax(), 'g', 6));
        m_form->label_Feature->setText(QString::number(provider->featureCount()));
    }
    m_form->label_mincoord->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_form->label_maxcoord->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The table must be filled before the lookups by scale below and before SetLayerLabelScale().
    InitVisibilityOfScaleRange();

    int minLevel = 0;
    // For a layer without a scale range the boxes start at levels 0 and 20 (22 - 2), one short of
    // the last level on offer.
    int maxLevel = kLevelCount - 2;
    const bool ranged = layer->isVisibilityOfScaleRange();
    if (ranged) {
        // Looks up the level by its scale, the reverse of what Apply does. The comparison is
        // exact, which suits scales taken from this same table; a scale that matches no level
        // gives level 0.
        minLevel = m_levelScales.key(layer->minScale(), 0);
        maxLevel = m_levelScales.key(layer->maxScale(), 0);
    }
    // The two buttons exclude each other, so the one set to true clears the other, and the call
    // with false changes nothing.
    m_form->radioButton_RangeDisplay->setChecked(ranged);
    m_form->radioButton_AllDisplay->setChecked(!ranged);
    m_form->comboBox_MinLevel->setEnabled(ranged);
    m_form->comboBox_MaxLevel->setEnabled(ranged);
    m_form->comboBox_MinLevel->setCurrentIndex(minLevel);
    m_form->comboBox_MaxLevel->setCurrentIndex(maxLevel);
    SetLayerLabelScale(minLevel, maxLevel);
    // Comes last, as the form now matches the layer and nothing is pending.
    m_form->pushButton_Apply->setEnabled(false);
}

void KaPropertiesDialog::InitPropertiesDialogSlots()
{
    KaPropertiesDialogForm* f = m_form.get();
    // textEdited is emitted only for the user's typing, unlike textChanged, so a setText() from
    // code does not count as an edit.
    connect(f->lineEdit_LayerName, &QLineEdit::textEdited, this, &KaPropertiesDialog::SlotLineEditLayerNameTextEdited);
    connect(f->pushButton_PropertyField, &QPushButton::clicked, this,
            &KaPropertiesDialog::SlotPushButtonPropertyFieldClicked);
    // QOverload picks the int version, since Qt 5 also has a currentIndexChanged that passes the
    // text. The signal fires for changes made by code as well, which the two level slots have to
    // allow for.
    connect(f->comboBox_AnnotationField, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &KaPropertiesDialog::SlotComboBoxAnnotationFieldCurrentIndexChanged);
    connect(f->comboBox_MinLevel, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &KaPropertiesDialog::SlotComboBoxMinLevelCurrentIndexChanged);
    connect(f->comboBox_MaxLevel, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &KaPropertiesDialog::SlotComboBoxMAXLevelCurrentIndexChanged);
    // clicked is emitted when the user activates the button, not by setChecked(), so setting the
    // state from code does not enable Apply.
    connect(f->radioButton_AllDisplay, &QRadioButton::clicked, this,
            &KaPropertiesDialog::SlotRadioButtonAllDisplayClicked);
    connect(f->radioButton_RangeDisplay, &QRadioButton::clicked, this,
            &KaPropertiesDialog::SlotRadioButtonRangeDisplayClicked);
    connect(f->comboBox_BubbleContent, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &KaPropertiesDialog::SlotComboBoxBubbleContentCurrentIndexChanged);
    connect(f->comboBox_BubbleField, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &KaPropertiesDialog::SlotComboBoxBubbleFieldCurrentIndexChanged);
    connect(f->radioButton_BubbleText, &QRadioButton::clicked, this,
            &KaPropertiesDialog::SlotRadioButtonBubbleTextClicked);
    connect(f->radioButton_BubbleWebUrl, &QRadioButton::clicked, this,
            &KaPropertiesDialog::SlotRadioButtonBubbleWebUrlClicked);
    connect(f->radioButton_BubbleRTSPUrl, &QRadioButton::clicked, this,
            &KaPropertiesDialog::SlotRadioButtonBubbleRTSPUrlClicked);
    connect(f->pushButton_Apply, &QPushButton::clicked, this, &KaPropertiesDialog::SlotPushButtonApplyClicked);
    connect(f->pushButton_Ok, &QPushButton::clicked, this, &KaPropertiesDialog::SlotPushButtonOkClicked);
    connect(f->pushButton_Routine, &QPushButton::clicked, this, &KaPropertiesDialog::SlotPushButtonRoutineClicked);
    connect(f->pushButton_Style, &QPushButton::clicked, this, &KaPropertiesDialog::SlotPushButtonStyleClicked);
    connect(f->pushButton_Bubble, &QPushButton::clicked, this, &KaPropertiesDialog::SlotPushButtonBubbleClicked);
}

// Marks the form as changed. SlotPushButtonOkClicked() reads this enabled state to decide whether
// there is anything to write.
void KaPropertiesDialog::enableApply()
{
    m_form->pushButton_Apply->setEnabled(true);
}

// A text of 150 units still enables Apply; one of 151 leaves the button as it was.
void KaPropertiesDialog::SlotLineEditLayerNameTextEdited(const QString& text)
{
    if (text.size() <= kMaxNameLength)
        enableApply();
}

void KaPropertiesDialog::SlotPushButtonPropertyFieldClicked()
{
    enableApply();
}
void KaPropertiesDialog::SlotComboBoxAnnotationFieldCurrentIndexChanged(int)
{
    enableApply();
}
void KaPropertiesDialog::SlotRadioButtonAllDisplayClicked()
{
    enableApply();
}
void KaPropertiesDialog::SlotRadioButtonRangeDisplayClicked()
{
    enableApply();
}
void KaPropertiesDialog::SlotComboBoxBubbleFieldCurrentIndexChanged(int)
{
    enableApply();
}
void KaPropertiesDialog::SlotRadioButtonBubbleTextClicked()
{
    enableApply();
}
void KaPropertiesDialog::SlotRadioButtonBubbleWebUrlClicked()
{
    enableApply();
}
void KaPropertiesDialog::SlotRadioButtonBubbleRTSPUrlClicked()
{
    enableApply();
}

// Keeps the minimum level from passing the maximum by pulling the maximum up. With the range 4 to
// 10, choosing 12 as minimum makes it 12 to 12.
void KaPropertiesDialog::SlotComboBoxMinLevelCurrentIndexChanged(int level)
{
    if (level > m_form->comboBox_MaxLevel->currentIndex()) {
        // Runs SlotComboBoxMAXLevelCurrentIndexChanged() before returning. The minimum box already
        // holds the new level, so the test there (12 < 12) fails and the two slots do not call
        // each other endlessly. The labels are set after this call, so their text here is the
        // final one.
        m_form->comboBox_MaxLevel->setCurrentIndex(level);
        SetLayerLabelScale(level, level);
    } else {
        m_form->label_minscale->setText(scaleText(level));
    }
    enableApply();
}

// The mirror of the minimum slot: a maximum below the minimum pulls the minimum down. With the
// range 8 to 12, choosing 5 as maximum makes it 5 to 5, and the nested minimum slot stops at 5 >
// 5.
void KaPropertiesDialog::SlotComboBoxMAXLevelCurrentIndexChanged(int level)
{
    if (level < m_form->comboBox_MinLevel->currentIndex()) {
        m_form->comboBox_MinLevel->setCurrentIndex(level);
        SetLayerLabelScale(level, level);
    } else {
        m_form->label_maxscale->setText(scaleText(level));
    }
    enableApply();
}

void KaPropertiesDialog::SetBubblePageButtonVisible(bool visible) const
{
    // Walks the layout rather than a list of widgets, so a widget added to this grid later is
    // covered too. Spacers are layout items without a widget, hence the null check.
    for (int i = 0; i < m_form->gridLayout_Bubble->count(); ++i)
        if (QWidget* widget = m_form->gridLayout_Bubble->itemAt(i)->widget())
            widget->setVisible(visible);
    // The loop has hidden the first row as well. It must come back, because its combo box is the
    // user's way to show the other rows again.
    m_form->label_display->setVisible(true);
    m_form->comboBox_BubbleContent->setVisible(true);
}

void KaPropertiesDialog::SlotComboBoxBubbleContentCurrentIndexChanged(int index)
{
    SetBubblePageButtonVisible(index == 0);
    enableApply();
}

// Needs a non-null m_layer, which holds because the constructor connects this slot only for a
// vector layer.
void KaPropertiesDialog::SlotPushButtonApplyClicked()
{
    m_layer->setName(m_form->lineEdit_LayerName->text());
    if (m_form->radioButton_RangeDisplay->isChecked()) {
        // The box index is the level and thus the table key: with the boxes at 3 and 12 the layer
        // gets the scales stored for levels 3 and 12. The level slots keep the minimum level from
        // exceeding the maximum.
        m_layer->setMinScale(m_levelScales.value(m_form->comboBox_MinLevel->currentIndex()));
        m_layer->setMaxScale(m_levelScales.value(m_form->comboBox_MaxLevel->currentIndex()));
    }
    // The form and the layer count as equal from here, so an Ok that follows without a further
    // edit does not write again.
    m_form->pushButton_Apply->setEnabled(false);
}

void KaPropertiesDialog::SlotPushButtonOkClicked()
{
    // Applying has to come before accept(), which closes the dialog. If Apply is disabled the
    // layer is not touched.
    if (m_form->pushButton_Apply->isEnabled())
        SlotPushButtonApplyClicked();
    accept();
}

void KaPropertiesDialog::SlotPushButtonRoutineClicked()
{
    // The page is chosen by its pointer, not by index, so these three slots keep working if the
    // order of the pages in setupUi() changes.
    m_form->stackedWidget->setCurrentWidget(m_form->PageGeneral);
}
void KaPropertiesDialog::SlotPushButtonStyleClicked()
{
    m_form->stackedWidget->setCurrentWidget(m_form->PageStyle);
}
void KaPropertiesDialog::SlotPushButtonBubbleClicked()
{
    m_form->stackedWidget->setCurrentWidget(m_form->PageBubble);
}
