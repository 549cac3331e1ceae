#pragma once

#include "KaCoreModuleGlobal.h"

#include <QAbstractButton>
#include <QMargins>
#include <memory>

class QMenu;
class QStyleOptionToolButton;
struct KaToolButtonPrivate;

// A self-painted button with its icon above a wrapped text and an optional
// drop-down menu, opened at once, after a delay, or from a split-off lower
// part. Owns its menu.
class KACOREMODULE_EXPORT KaToolButton : public QAbstractButton
{
    Q_OBJECT
public:
    enum ToolButtonPopupMode
    {
        DelayedPopup = 0,
        MenuButtonPopup = 1,
        InstantPopup = 2
    };
    enum WrapMode
    {
        NoWrap = 0,
        WrapText = 1,
        KeepText = 2,
        WrapTextAlways = 3
    };

    explicit KaToolButton(QWidget* parent = nullptr);
    ~KaToolButton() override;

    void setMenu(QMenu* menu);
    QMenu* menu() const;
    void setPopupMode(ToolButtonPopupMode mode);
    ToolButtonPopupMode popupMode() const;
    void setWrapMode(WrapMode mode);
    WrapMode wrapMode() const;
    // How many lines a wrapped text may take (2 unless set); the last one
    // ends in an ellipsis when the text needs more.
    void setMaxLines(int lines);
    int maxLines() const;

    void setIconMargins(const QMargins& margins);
    QMargins iconMargins() const;
    void setIconLeftMargin(int margin);
    void setIconTopMargin(int margin);
    void setIconRightMargin(int margin);
    void setIconBottomMargin(int margin);
    void setTextMargins(const QMargins& margins);
    QMargins textMargins() const;
    void setTextLeftMargin(int margin);
    void setTextTopMargin(int margin);
    void setTextRightMargin(int margin);
    void setTextBottomMargin(int margin);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Wraps text into at most maxLines lines for the given width: "\n" typed
    // as backslash and n breaks a line; lines break between words (between
    // any two characters of Chinese and like scripts), a word wider than a
    // line breaks inside, one a little too wide into two balanced halves; the
    // last line is elided at the right.
    static QString wrapText(const QString& text, const QFontMetrics& metrics, int width, int maxLines = 2);

public slots:
    void showMenu();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void timerEvent(QTimerEvent* event) override;
    virtual void initStyleOption(QStyleOptionToolButton* option) const;
    QRect textRect() const;

private:
    bool isSplit() const;
    int splitY() const;
    QRect mainPartRect() const;
    QRect menuPartRect() const;
    QString displayText() const;

    std::unique_ptr<KaToolButtonPrivate> d;
};
