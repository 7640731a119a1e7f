/*
 * Gives the window the same settings store as open_user_settings().
 */
#include "app/window_settings.h"

#include "frontend/user_settings.h"

std::unique_ptr<QSettings> open_window_settings()
{
    return open_user_settings();
}
