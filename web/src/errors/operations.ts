// The operations a failure can belong to; the error reporting keys its
// classification and support details by these names.
export const operationNames = [
  'changingFolder',
  'installing',
  'verifying',
  'checkingLauncher',
  'updatingLauncher',
  'checkingGame',
  'status',
  'openingLink',
  'window',
  'pausing',
  'progress',
] as const;

export type OperationName = (typeof operationNames)[number];

export function isOperationName(value: unknown): value is OperationName {
  return typeof value === 'string' && (operationNames as readonly string[]).includes(value);
}

export type ReportError = (error: unknown, operation: OperationName) => void;
