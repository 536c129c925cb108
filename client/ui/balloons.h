// The three tracking balloons' texts, anchors and shown flags, and the tour state
// kept in the settings.
#pragma once
#include <windows.h>

#include <cstddef>

#include "client/engine/types.h"

enum TourState : u32 { TOUR_SEARCH_HELP = 0, TOUR_SETTINGS = 1, TOUR_OFF = 1000 };

const u32 TOUR_STEPS = 7;
const size_t BALLOON_TEXT_ROOM = 128;

// The search help and the seven tour texts, each with its anchor (an offset from
// the main window's outer top-left corner).
extern char searchHelpText[BALLOON_TEXT_ROOM];
extern POINT searchHelpAnchor;
extern char tourTexts[TOUR_STEPS][BALLOON_TEXT_ROOM];
extern POINT tourAnchors[TOUR_STEPS];
// The tour step whose text the help balloon carries.
extern u32 tourStep;

// Anchors of the server-information balloon (from the main window's corner) and of
// the credit balloon (from the credit text's corner).
const POINT SERVER_INFO_ANCHOR = {140, 118};
const POINT CREDIT_BALLOON_ANCHOR = {80, 14};

extern u32 helpBalloonShown, serverInfoBalloonShown, creditBalloonShown;

// Copies the help texts into their rooms and makes the three balloons, owned by the
// main window; the help balloon's text follows the stored tour state.
void CreateBalloons();

// Moves the help balloon to a tour step (1..6), or to the search help (100), and shows it.
void ShowHelpBalloon(u32 step);
void HideCreditBalloon();
// The shown balloons raised above every window again: posted as this message when
// the main window is activated or another window takes the front from it, so that it
// runs once the activation is done.
const UINT WM_RAISE_BALLOONS = WM_APP + 18;
void RaiseShownBalloons();
// The same at once and again a moment later (the message's handling).
void RaiseShownBalloonsNowAndLater();
// Whether a window is one of the three balloons.
int IsBalloon(HWND w);
// A left press (or double click) on a shown balloon: the balloon goes, and the press
// is addressed to the window under it instead (`message` rewritten; its window null
// when that window belongs to another thread). 0 when the press is not on a balloon.
int PassPressThroughBalloon(MSG& message);
// The tour's part of every left-button press: the search help goes, some steps move
// on, and the credit balloon goes.
void OnTourLeftClick();
