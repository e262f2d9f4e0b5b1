#pragma once

#include <QString>

#include <exception>

// The application's error box: an error icon, an OK button, the application's title.
namespace ErrorBox {

// The text shown for an exception's message: a "." is appended when the last character's
// code is above that of "."; an empty message stays empty.
QString text(const QString &message);

void show(const QString &message);

// Runs work; an exception that escapes it is shown, and the caller goes on. A template, so
// that guarding every event of the application costs no allocation.
template<typename Work> void guard(Work &&work)
{
    try {
        work();
    } catch (const std::exception &error) {
        show(QString::fromUtf8(error.what()));
    } catch (...) {
        show(QString());
    }
}

} // namespace ErrorBox
