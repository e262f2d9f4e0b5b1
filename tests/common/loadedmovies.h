// What the tests of movies that movies load share: the kinds of loading, as a table's rows, and
// the ActionScript 1/2 that loads "child.swf".
#pragma once

#include <swfwriter.h>

#include <QTest>

// Rows of "parent" ("as3", or where an ActionScript 1/2 movie loads it) and "as3Child".
inline void addLoadedMovieRows()
{
    QTest::addColumn<QString>("parent");
    QTest::addColumn<bool>("as3Child");
    QTest::newRow("ActionScript 1/2 loaded by ActionScript 3") << "as3" << false;
    QTest::newRow("ActionScript 3 loaded by ActionScript 3") << "as3" << true;
    QTest::newRow("ActionScript 1/2 into a level") << "_level1" << false;
    QTest::newRow("ActionScript 1/2 into a clip") << "clip" << false;
}

// Loads "child.swf" into where ("_level1", say), or into a new clip when where is "clip".
inline Swf::Actions loadChild(const QString &where)
{
    Swf::Actions a;
    if (where == QLatin1String("clip")) {
        a.push(1).push("c").push(2).get("_root").push("createEmptyMovieClip");
        a.operation(Swf::Op::CallMethod).operation(Swf::Op::Pop);
        a.callMethod(QString(), "c", "loadMovie", { Swf::Text("child.swf") });
    } else {
        a.getUrl("child.swf", where);
    }
    return a;
}
