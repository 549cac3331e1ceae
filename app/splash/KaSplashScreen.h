#pragma once

#include "KalmoraApplicationGlobal.h"

#include <QSplashScreen>

class KaSplashScreenForm;

// The picture shown while the main window is built. Made on the stack by the
// entry without parent; shows nothing until shown; owns its form.
class KALMORAAPPLICATION_EXPORT KaSplashScreen : public QSplashScreen
{
    Q_OBJECT
public:
    explicit KaSplashScreen(QWidget* parent = nullptr);
    ~KaSplashScreen() override;

    // The translated product name directly followed by the major version.
    QString productText() const { return m_productText; }

private:
    QString m_productText;
    KaSplashScreenForm* m_form = nullptr;
};
