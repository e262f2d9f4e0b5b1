#pragma once

#include <QString>

// Where the picture-saver movie's pictures go. A program folder the user may write keeps them
// in its own save folder (modules/SaveFiles), and only when it ships one. A copy whose folder
// the user cannot write (installed for every user, say) would save nothing there: its pictures
// go to the user's own pictures folder, in a subfolder named for the program, made when the
// first picture comes.
struct SaveFolder
{
    QString path; // absolute
    bool makeWhenNeeded = false;

    // ownFolder is relative to programDir; userFolder is absolute, or empty where the user has
    // none (the own folder is kept then).
    static SaveFolder choose(const QString &programDir, const QString &ownFolder,
                             const QString &userFolder);
    // The desktop's pictures location for this user, with the program's own subfolder; empty
    // when the desktop names none.
    static QString userFolder(const QString &programName);
};
