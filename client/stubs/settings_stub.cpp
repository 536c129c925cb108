// Stand-in for the settings file: defaults only, nothing read or written.
#include "client/engine/settings.h"

int LoadSettings() { return 0; }
int SaveSettings() { return 0; }
void SaveUserLists() {}
static int saveCredentials = 0, autoLogin = 0;
int IsAutoLoginOn() { return autoLogin; }
int IsSaveCredentialsOn() { return saveCredentials; }
void SetLoginChoices(int save, int automatic) {
  saveCredentials = save;
  autoLogin = automatic;
}
