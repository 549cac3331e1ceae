/*
 * Checks which objects KaApplication reports as the application and the main window, and that the
 * application pointer is cleared on destruction. It has its own main so that it can look at that
 * pointer after the object is gone.
 */
#include "KaApplication.h"
#include "KaMainWindow.h"

#include <QTest>

class TestAppMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void applicationIsRecorded()
    {
        QVERIFY(KaApplication::application());
        QCOMPARE(KaApplication::application(), qApp);
    }

    void mainWindowIsTheTopLevelKaMainWindow()
    {
        QCOMPARE(KaApplication::mainWindow(), nullptr);
        QCOMPARE(KaApplication::mainWindowWidget(), nullptr);
        QWidget other;
        // A visible plain widget must not be taken for the main window.
        other.show();
        QCOMPARE(KaApplication::mainWindow(), nullptr);

        KaMainWindow window;
        QCOMPARE(KaApplication::mainWindow(), &window);
        QCOMPARE(KaApplication::mainWindowWidget(), static_cast<QWidget*>(&window));
    }
};

int main(int argc, char** argv)
{
    // Declared outside the block so that it outlives the application.
    int result = 0;
    {
        KaApplication app(argc, argv);
        TestAppMainWindow test;
        result = QTest::qExec(&test, argc, argv);
    }
    // Cleared again with the application object.
    return KaApplication::application() ? 1 : result;
}
#include "tst_app_main_window.moc"
