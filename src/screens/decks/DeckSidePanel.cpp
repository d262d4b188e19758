#include "screens/decks/DeckSidePanel.h"

#include "live/LiveDecks.h"

DeckSidePanel::DeckSidePanel (LiveDecks& d) : decks (d)
{
}
