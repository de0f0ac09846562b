// The back end's records as the page reads them; other fields are ignored.

export interface Status {
  installed: string | null;
  installPath: string;
  configured: boolean;
  platform: string;
  running: boolean;
}

// What a folder change did: copied the game into a new folder (the old one
// kept), found the game already in the picked folder, took over the game it
// found where the gone folder went, or made a new, empty game folder.
export type FolderChangeOutcome = 'moved' | 'unchanged' | 'takenOver' | 'created';

// The reply of a finished folder change: the new status and what was done.
export interface FolderChange extends Status {
  outcome?: FolderChangeOutcome;
}

export interface ReleaseCheck {
  version: string;
  updateAvailable: boolean;
}

export interface InstallProgress {
  phase: string;
  completed: number;
  total: number;
  downloaded: number;
  reused: number;
}

export interface LauncherUpdateProgress {
  downloaded: number;
  installing: boolean;
}

export const graphicsApis = ['automatic', 'vulkan', 'dx11', 'dx12'] as const;
export type GraphicsApi = (typeof graphicsApis)[number];

export const linkKeys = ['shop', 'website', 'discord'] as const;
export type LinkKey = (typeof linkKeys)[number];
