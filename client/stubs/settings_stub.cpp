// Stand-in for the settings file: defaults only, nothing read or written.
#include "client/engine/settings.h"

int LoadSettings() { return 0; }
int SaveSettings() { return 0; }
void SaveUserLists() {}
int IsAutoLoginOn() { return 0; }
