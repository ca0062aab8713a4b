/*
 * Renders the application icon at 48 by 48 pixels and checks that it holds a real picture.
 */
#include "TestRegistry.h"

#include "ui/ImageList.h"

#include <QIcon>
#include <QImage>
#include <QTest>

class TestAppIcon : public QObject
{
    Q_OBJECT
private slots:
    void iconIsDrawn()
    {
        const QIcon icon = applicationIcon();
        QVERIFY(!icon.isNull());
        const QImage image = icon.pixmap(48, 48).toImage();
        // QIcon may return a smaller pixmap than asked for, so this shows that the icon can fill
        // the size.
        QCOMPARE(image.size(), QSize(48, 48));
        // Something is drawn: not every pixel is the same.
        bool varied = false;
        for (int y = 0; y < image.height() && !varied; ++y)
            for (int x = 0; x < image.width() && !varied; ++x)
                varied = image.pixel(x, y) != image.pixel(0, 0);
        QVERIFY(varied);
    }
};

HV_TEST_CLASS(TestAppIcon);
#include "tst_appicon.moc"
