#pragma once

#include <QApplication>
#include <QTest>
#include <QWidget>

// Shows a top-level widget and waits until it holds the focus. Under Wine a
// window shown right after another was destroyed sometimes misses the first
// activation, so a second and third request are made before giving up.
inline bool showActive(QWidget* window)
{
    window->show();
    for (int attempt = 0; attempt < 3; ++attempt) {
        window->raise();
        window->activateWindow();
        if (QTest::qWaitForWindowActive(window, 3000))
            return true;
    }
    return false;
}
