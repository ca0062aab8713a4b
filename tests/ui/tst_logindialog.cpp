#include "TestRegistry.h"
#include "UiSeams.h"

#include "ui/LoginDialog.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

class TestLoginDialog : public QObject
{
    Q_OBJECT
private slots:
    void init() { UiSeams::install(); }
    void cleanup()
    {
        UiSeams::uninstall();
        QCOMPARE(UiSeams::leftoverWindows(), QStringList());
    }

    void typedPasswordIsOverwrittenOnceDecided_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::newRow("OK") << true;
        QTest::newRow("Cancel") << false;
    }

    // The password box's own storage is overwritten, not merely let go, so the password is not left
    // in the program's memory for the rest of the run.
    void typedPasswordIsOverwrittenOnceDecided()
    {
        QFETCH(bool, ok);
        const QString typed = QStringLiteral("s3cret, typed");
        QString boxStorage;
        ModalHooks::push([&](Form& f) {
            auto& d = static_cast<TfrmDatabaseLogin&>(f);
            QTest::keyClicks(d.txtPassword, typed);
            boxStorage = d.txtPassword->text(); // shares the box's characters
            QTest::mouseClick(ok ? d.btnOK : d.btnCancel, Qt::LeftButton);
        });
        QString user = QStringLiteral("admin");
        QString password;
        QCOMPARE(LoginDialog(QStringLiteral("Widget"), user, password), ok);
        QCOMPARE(ModalHooks::pending(), 0);
        QCOMPARE(password, ok ? typed : QString());
        QCOMPARE(boxStorage, QString(typed.size(), QChar(0)));
    }
};

HV_TEST_CLASS(TestLoginDialog);

#include "tst_logindialog.moc"
