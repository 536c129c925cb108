// The settings file "Pindo.dat" and the key file.
#pragma once

int LoadSettings();
int SaveSettings();
void SaveUserLists();
// 1 while the auto-login setting is on.
int IsAutoLoginOn();
