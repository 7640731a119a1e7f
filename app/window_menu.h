#pragma once

class QMenuBar;
class TabDialog;

// The main window's menu bar, owned by `window`, with its commands and keys:
//   File: Save log..., Open backups folder, Choose reader folder..., Add DAT file...,
//         DAT files..., Quit (Ctrl+Q)
//   Help: Manual (F1), About
QMenuBar *create_window_menu(TabDialog *window);
