#include <movieplayer.h>
#include <stage.h>
#include <stageserver.h>
#include <swfwriter.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TestPlayer : public QObject
{
    Q_OBJECT
private slots:
    void smoke();
};

void TestPlayer::smoke()
{
    QTemporaryDir dir;
    StageServer::setContentRoot(dir.path());
    Swf::Movie movie(100, 100, 30, Qt::red);
    movie.timeline().actions(Swf::Actions().fscommand("hello", "world")).showFrame();
    QVERIFY(movie.write(dir.filePath("a.swf")));

    QWidget window;
    window.resize(300, 200);
    auto *player = new WindowlessMoviePlayer(&window);
    player->setGeometry(0, 0, 100, 100);
    QSignalSpy spy(player, &MoviePlayer::FSCommand);
    new Stage(&window);
    window.show();
    player->setMovie(dir.filePath("a.swf"));
    QTRY_VERIFY_WITH_TIMEOUT(spy.count() >= 1, 20000);
    QCOMPARE(spy[0][1].toString(), "hello");
    QCOMPARE(spy[0][2].toString(), "world");
}

int main(int argc, char **argv)
{
    MoviePlayer::prepareApplication();
    QApplication app(argc, argv);
    TestPlayer test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_player.moc"
