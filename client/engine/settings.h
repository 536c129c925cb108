// The settings file "Pindo.dat" and the key file.
#pragma once

int LoadSettings();
int SaveSettings();
void SaveUserLists();
// The login dialog's two settings.
int IsAutoLoginOn();
int IsSaveCredentialsOn();
void SetLoginChoices(int saveCredentials, int autoLogin);
