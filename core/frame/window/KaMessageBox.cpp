/*
 * Shows an icon, a text, an optional picture, a check box and a row of buttons in the central
 * widget of a KaDialog. The static functions each build a box on the stack, fill it through
 * prepare(), run it modally and turn the result into 1 for accepted or 0 for anything else. The
 * texts and buttons are set before the box shows, because the show event then measures them, sizes
 * the box and centres it.
 */
#include "KaMessageBox.h"

#include "KaTitleBar.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

// A child of the box, so Qt deletes it along with the box.
class KaMessageBoxPrivate : public QObject
{
public:
    explicit KaMessageBoxPrivate(KaMessageBox* box)
        : QObject(box)
        , box(box)
    {
    }

    KaMessageBox* box;
    // Kept because the icon cannot be read back from the pixmap on the label.
    int icon = 0;
};

// Holds plain pointers: the widgets belong to the form passed to setupUi() through Qt parenting,
// so deleting this struct destroys none of them.
struct KaMessageBoxForm
{
    QGridLayout* gridLayout = nullptr;
    QLabel* labelIcon = nullptr;
    QLabel* labelInfo = nullptr;
    QScrollArea* textArea = nullptr;
    QVBoxLayout* qrLayout = nullptr;
    QLabel* labelQrCode = nullptr;
    QLabel* labelQrCodeInfo = nullptr;
    QCheckBox* checkBox = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

    void setupUi(QWidget* form)
    {
        if (form->objectName().isEmpty())
            form->setObjectName(QStringLiteral("KaMessageBoxClass"));
        form->resize(497, 200);
        form->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
        gridLayout = new QGridLayout(form);
        gridLayout->setObjectName(QStringLiteral("gridLayout"));
        gridLayout->setSpacing(6);
        gridLayout->setContentsMargins(24, 24, 24, 24);

        labelIcon = new QLabel(form);
        labelIcon->setObjectName(QStringLiteral("label_Icon"));
        labelIcon->setAlignment(Qt::AlignCenter);
        gridLayout->addWidget(labelIcon, 0, 0);

        // The text scrolls when the screen cannot hold all of it.
        textArea = new QScrollArea(form);
        textArea->setObjectName(QStringLiteral("scrollArea_Info"));
        textArea->setFrameShape(QFrame::NoFrame);
        // Lets the label follow the viewport's width, so that the text wraps to the box instead of
        // scrolling sideways.
        textArea->setWidgetResizable(true);
        textArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // Not the scroll area's own floor of two scroll bars: the box sizes it to its text.
        textArea->setMinimumSize(40, 20);
        textArea->viewport()->setAutoFillBackground(false);
        labelInfo = new QLabel(textArea);
        labelInfo->setObjectName(QStringLiteral("label_Info"));
        // Wrapping also gives the label a height for each width, which fitContentsWithinScreen()
        // measures by.
        labelInfo->setWordWrap(true);
        labelInfo->setOpenExternalLinks(true);
        labelInfo->setAutoFillBackground(false);
        textArea->setWidget(labelInfo);
        gridLayout->addWidget(textArea, 0, 1);

        qrLayout = new QVBoxLayout();
        qrLayout->setObjectName(QStringLiteral("verticalLayout_QrCode"));
        qrLayout->setSpacing(6);
        labelQrCode = new QLabel(form);
        labelQrCode->setObjectName(QStringLiteral("label_QrCode"));
        labelQrCode->setAlignment(Qt::AlignCenter);
        qrLayout->addWidget(labelQrCode);
        labelQrCodeInfo = new QLabel(form);
        labelQrCodeInfo->setObjectName(QStringLiteral("label_QrCodeInfo"));
        labelQrCodeInfo->setAlignment(Qt::AlignCenter);
        qrLayout->addWidget(labelQrCodeInfo);
        // Spans rows 0 to 3, so the picture stands beside the text, the check box and the buttons
        // alike.
        gridLayout->addLayout(qrLayout, 0, 2, 4, 1);

        checkBox = new QCheckBox(form);
        checkBox->setObjectName(QStringLiteral("checkBox"));
        checkBox->setText(QCoreApplication::translate("KaMessageBoxClass", "Don't show this again"));
        gridLayout->addWidget(checkBox, 2, 1);

        buttonBox = new QDialogButtonBox(form);
        buttonBox->setObjectName(QStringLiteral("buttonBox"));
        buttonBox->setStandardButtons(QDialogButtonBox::Ok);
        buttonBox->setCenterButtons(true);
        gridLayout->addWidget(buttonBox, 3, 0, 1, 2);

        // Spare room goes to the text's row and column, so what fitContentsWithinScreen() adds to
        // the box reaches the text area.
        gridLayout->setRowStretch(0, 1);
        gridLayout->setColumnStretch(1, 1);
        form->setWindowTitle(QCoreApplication::translate("KaMessageBoxClass", "KaMessageBox"));
    }
};

KaMessageBox::KaMessageBox(QWidget* parent)
    : KaDialog(parent)
    , m_form(new KaMessageBoxForm)
{
    m_form->setupUi(centralWidget());
    d = new KaMessageBoxPrivate(this);

    // The button box emits clicked() before accepted() or rejected(), so receivers of
    // SigClickedButton run while the dialog is still open.
    connect(m_form->buttonBox, &QDialogButtonBox::clicked, this, &KaMessageBox::SigClickedButton);
    connect(m_form->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_form->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

    m_form->checkBox->hide();
    m_form->labelQrCode->hide();
    m_form->labelQrCodeInfo->hide();
    titleBar()->setMinEnable(false);
    titleBar()->setMaxEnable(false);

    setWindowTitle(tr("提示"));
    // A starting size that replaces the form's own; showing the box enlarges it when the contents
    // need more.
    setFixedSize(318, 168);
}

KaMessageBox::~KaMessageBox()
{
    delete m_form;
}

void KaMessageBox::setText(const QString& text)
{
    m_form->labelInfo->setText(text);
}

QString KaMessageBox::text() const
{
    return m_form->labelInfo->text();
}

QString KaMessageBox::title() const
{
    return windowTitle();
}

void KaMessageBox::setIcon(Icon icon)
{
    d->icon = icon;
    QString path;
    switch (icon) {
    case Information:
        path = QStringLiteral(":/Resource/DlgMessageIcon/prompting.png");
        break;
    case Warning:
        path = QStringLiteral(":/Resource/DlgMessageIcon/warning.png");
        break;
    case Critical:
        path = QStringLiteral(":/Resource/DlgMessageIcon/error.png");
        break;
    case Question:
        path = QStringLiteral(":/Resource/DlgMessageIcon/question.png");
        break;
    default:
        break;
    }
    // An icon value without a picture clears the label, so an earlier icon does not linger.
    m_form->labelIcon->setPixmap(path.isEmpty() ? QPixmap() : QPixmap(path));
}

KaMessageBox::Icon KaMessageBox::icon() const
{
    return Icon(d->icon);
}

void KaMessageBox::setStandardButtons(StandardButtons buttons)
{
    // The number is passed through unchanged, so StandardButton has to keep the values of
    // QDialogButtonBox. The previous standard buttons are deleted, and pointers obtained from
    // button() die with them; buttons added by addButton() stay.
    m_form->buttonBox->setStandardButtons(QDialogButtonBox::StandardButtons(int(buttons)));
}

QPushButton* KaMessageBox::button(StandardButton which) const
{
    // Null when the box has no such button, which chooseDefaultButton() relies on.
    return m_form->buttonBox->button(QDialogButtonBox::StandardButton(which));
}

QList<QAbstractButton*> KaMessageBox::buttons() const
{
    return m_form->buttonBox->buttons();
}

QPushButton* KaMessageBox::addButton(const QString& text, ButtonRole role)
{
    return m_form->buttonBox->addButton(text, QDialogButtonBox::ButtonRole(role));
}

void KaMessageBox::addButton(QAbstractButton* button, ButtonRole role)
{
    if (!button)
        return;
    // A button already in the box moves to the new role instead of being listed twice. The button
    // box becomes its parent and so its owner.
    m_form->buttonBox->removeButton(button);
    m_form->buttonBox->addButton(button, QDialogButtonBox::ButtonRole(role));
}

void KaMessageBox::removeButton(QAbstractButton* button)
{
    // The button is not deleted but loses its parent, so the caller owns it from here on.
    m_form->buttonBox->removeButton(button);
}

void KaMessageBox::setCheckBoxVisible(bool visible)
{
    m_form->checkBox->setVisible(visible);
}

bool KaMessageBox::checkBoxVisible() const
{
    // Asks for the explicit hidden state, since isVisible() would be false for every child until
    // the box itself is shown.
    return !m_form->checkBox->isHidden();
}

void KaMessageBox::setCheckBoxText(const QString& text)
{
    m_form->checkBox->setText(text);
}

QString KaMessageBox::checkBoxText() const
{
    return m_form->checkBox->text();
}

bool KaMessageBox::checked() const
{
    return m_form->checkBox->isChecked();
}

void KaMessageBox::setQrCode(const QPixmap& qrCode, const QString& caption)
{
    m_form->labelQrCode->setPixmap(qrCode);
    m_form->labelQrCodeInfo->setText(caption);
    const bool hasPicture = !qrCode.isNull();
    if (hasPicture) {
        m_form->labelQrCode->show();
        m_form->labelQrCodeInfo->show();
        // A larger starting size, to make room for the picture beside the text.
        setFixedSize(438, 228);
    }
    // Starts from the icon label's font, which is not changed here, so repeated calls do not add
    // up: 12 px gives 14 px each time, and 9 pt gives 10.5 pt. Without a picture the text gets
    // that font unenlarged.
    QFont font = m_form->labelIcon->font();
    if (hasPicture) {
        // The style sheet gives fonts in pixels; a point-sized font grows by
        // the same two pixels at the usual 96 dpi.
        if (font.pixelSize() > 0)
            font.setPixelSize(font.pixelSize() + 2);
        else
            font.setPointSizeF(font.pointSizeF() + 1.5);
    }
    m_form->labelInfo->setFont(font);
}

QPixmap KaMessageBox::qrCode() const
{
    return m_form->labelQrCode->pixmap(Qt::ReturnByValue);
}

QString KaMessageBox::qrCodeInfo() const
{
    return m_form->labelQrCodeInfo->text();
}

void KaMessageBox::showEvent(QShowEvent* event)
{
    // Has to come before the base's show event: the move() in it marks the box as moved, and
    // KaFramelessBase then leaves its position alone instead of centring it again.
    fitContentsWithinScreen();
    KaDialog::showEvent(event);
}

// Measures the text, widens the box if the text is too tall, limits it to the screen, lays it out,
// corrects the height by what is still lacking and finally centres it. The present size is the
// lower limit, unless the screen is smaller.
void KaMessageBox::fitContentsWithinScreen()
{
    QLayout* outer = layout();
    if (!outer)
        return;
    QWidget* anchor = parentWidget() ? parentWidget()->window() : nullptr;
    // The owner's screen counts, as the box may not have been placed on it yet.
    const QScreen* screen = anchor ? anchor->screen() : this->screen();
    const QRect available = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), QSize(1024, 768));
    QScrollArea* area = m_form->textArea;
    QLabel* label = m_form->labelInfo;

    // Hidden widgets take their layouts' geometry only when asked.
    outer->activate();
    if (QLayout* grid = centralWidget() ? centralWidget()->layout() : nullptr)
        grid->activate();
    // What the box needs around the text at its present size, and the text
    // as wide as the box gives it or its longest word needs, as high as it
    // then wraps to.
    const QSize around = size() - area->size();
    // For example, a box of 318 x 168 with a text area of 200 x 80 needs 118 x 88 around the text.
    int textWidth = qMax(area->width(), label->minimumSizeHint().width());
    auto heightAt = [label](int width) {
        return label->hasHeightForWidth() ? label->heightForWidth(width) : label->sizeHint().height();
    };
    // A text taller than the screen first takes more width, up to its
    // longest line or two thirds of the screen, so that it wraps less.
    if (around.height() + heightAt(textWidth) > available.height()) {
        int longest = 0;
        const QFontMetrics metrics(label->font());
        for (const QString& line : label->text().split(QLatin1Char('\n')))
            longest = qMax(longest, metrics.horizontalAdvance(line));
        // On a screen 1920 wide with 118 around the text, this is 1280 - 118 = 1162. A longest
        // line of 900 then asks for 904, and the outer qMax keeps the text from getting narrower
        // than before.
        const int widest = available.width() * 2 / 3 - around.width();
        textWidth = qMax(textWidth, qMin(longest + 4, widest));
    }
    const int textHeight = heightAt(textWidth);
    // The box keeps its fixed size unless its contents (the text, the check
    // box, more buttons) need more.
    QWidget* form = centralWidget();
    // Each dimension takes the larger value: 318 x 168 with 118 x 88 around a text of 200 x 140
    // becomes 318 x 228.
    QSize wanted = size().expandedTo(around + QSize(textWidth, textHeight));
    // The difference of the two sizes is what lies outside the central widget, such as the title
    // bar; the form's minimum covers the check box and the buttons.
    if (form)
        wanted = wanted.expandedTo(size() - form->size() + form->minimumSizeHint());
    // Never past the screen: the text scrolls instead, its scroll bar beside it.
    if (wanted.height() > available.height())
        wanted.rwidth() += area->verticalScrollBar()->sizeHint().width();
    // Comes after the scroll bar's width is added, so that the sum stays within the screen too.
    wanted = wanted.boundedTo(available.size());
    if (wanted != size())
        setFixedSize(wanted);
    // The layout may give the text a little less width than asked (a path
    // broken only at its slashes then takes a line more): the box grows to
    // the lines the text takes at the width it got, rather than scroll.
    outer->activate();
    if (QLayout* grid = centralWidget() ? centralWidget()->layout() : nullptr)
        grid->activate();
    // Positive when the text needs more height than the viewport got: 160 needed and 140 given
    // makes 20. If those 20 would push the box past the screen, it stays as it is and the text
    // scrolls.
    const int shortBy = heightAt(area->viewport()->width()) - area->viewport()->height();
    if (shortBy > 0 && wanted.height() + shortBy <= available.height()) {
        wanted.rheight() += shortBy;
        setFixedSize(wanted);
    }
    // Centred over the window it belongs to, inside the screen.
    QRect frame(QPoint(0, 0), wanted);
    frame.moveCenter(anchor ? anchor->frameGeometry().center() : available.center());
    // QRect::right() is the last pixel inside, hence the + 1: on a screen from 0 to 1919 a box 318
    // wide starts at 1602 at most. The bounds cannot cross, because the size was limited to the
    // screen above.
    frame.moveLeft(qBound(available.left(), frame.left(), available.right() + 1 - frame.width()));
    frame.moveTop(qBound(available.top(), frame.top(), available.bottom() + 1 - frame.height()));
    move(frame.topLeft());
}

void KaMessageBox::chooseDefaultButton()
{
    // The first of these present wins, so Yes and No together make Yes the default. With none of
    // them, no button is chosen here.
    for (StandardButton which : {Save, Yes, Ok}) {
        if (QPushButton* candidate = button(which)) {
            candidate->setDefault(true);
            candidate->setFocus();
            return;
        }
    }
}

void KaMessageBox::prepare(const QString& title, Icon icon, const QString& text, StandardButtons buttons)
{
    setWindowTitle(title);
    setIcon(icon);
    setText(text);
    setStandardButtons(buttons);
    // Last, because setStandardButtons() replaces the buttons, and with them any default chosen
    // earlier.
    chooseDefaultButton();
}

int KaMessageBox::execAndReport(bool* checked)
{
    // Blocks until the dialog closes. The tick is reported however it closed, so a caller that
    // cares only about an accepted box has to look at the result as well.
    const int result = exec();
    if (checked)
        *checked = this->checked();
    return result == QDialog::Accepted ? 1 : 0;
}

// The extra buttons pass to the box and are deleted with it on return: they must come from new,
// must not be used afterwards, and need their signals connected before the call.
int KaMessageBox::information(QWidget* parent, const QString& title, const QString& text, StandardButtons buttons,
                              QList<QPushButton*> extraButtons, const QPixmap& qrCode, const QString& qrCodeInfo,
                              bool showCheckBox, const QString& checkBoxText, bool* checked)
{
    KaMessageBox box(parent);
    box.prepare(title, Information, text, buttons);

    // Roles follow from the position in the list, counting up from NoRole. A null entry adds no
    // button but still uses up its role, so in a list of a button, null and a button the last one
    // gets NoRole + 2.
    int role = NoRole;
    for (QPushButton* extra : qAsConst(extraButtons)) {
        // Roles past the button box's last one do not close the box.
        if (extra)
            box.addButton(extra, role <= ApplyRole ? ButtonRole(role) : ActionRole);
        ++role;
    }
    // A null picture leaves both picture labels hidden and the box at its smaller starting size.
    box.setQrCode(qrCode, qrCodeInfo);
    box.setCheckBoxVisible(showCheckBox);
    if (!checkBoxText.isEmpty())
        box.setCheckBoxText(checkBoxText);

    return box.execAndReport(checked);
}

int KaMessageBox::information(QWidget* parent, QString text, StandardButtons buttons)
{
    KaMessageBox box(parent);
    box.prepare(tr("提示"), Information, text, buttons);
    return box.execAndReport(nullptr);
}

int KaMessageBox::informationWithCheckBox(QWidget* parent, QString text, const QString& checkBoxText, bool* checked)
{
    KaMessageBox box(parent);
    box.prepare(tr("提示"), Information, text, Ok);
    box.setCheckBoxVisible(true);
    // An empty caption keeps the box's own ("Don't show this again"): a
    // check box without words would not say what ticking it does.
    if (!checkBoxText.isEmpty())
        box.setCheckBoxText(checkBoxText);
    // With Ok as the sole button, 0 means that the box was dismissed some other way, such as by
    // the title bar's close button.
    return box.execAndReport(checked);
}

// Choosing No and closing the box both reject it, so the caller gets 0 for either and cannot tell
// them apart.
int KaMessageBox::question(QWidget* parent, QString text, StandardButtons buttons)
{
    KaMessageBox box(parent);
    box.prepare(tr("提示"), Question, text, buttons);
    return box.execAndReport(nullptr);
}

int KaMessageBox::warning(QWidget* parent, QString text, StandardButtons buttons)
{
    KaMessageBox box(parent);
    box.prepare(tr("警告"), Warning, text, buttons);
    return box.execAndReport(nullptr);
}
