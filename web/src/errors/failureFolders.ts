// The game folder a failure's text names, where the launcher names one: it
// writes the folder as the cause right after the sentence it belongs to.

const refusedFound = /The game folder found there cannot be used\.: (.+?): /;
const unavailable = /The selected game folder is unavailable\.[^:]*: (.+)/;

// The game folder found where the player pointed and refused as it was.
export function refusedFolder(details: string): string | null {
  return refusedFound.exec(details)?.[1] ?? null;
}

// The current game folder, when the failure is that it cannot be reached.
export function unavailableFolder(details: string): string | null {
  return unavailable.exec(details)?.[1] ?? null;
}
