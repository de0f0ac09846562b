import type { ErrorCode } from './classify';
import { classifyError, isErrorCode } from './classify';
import { describeError, detailsLimit } from './describe';
import type { OperationName } from './operations';
import { isOperationName } from './operations';

// One reported failure. Field order is kept when it is stored and when it
// appears in the support details.
export interface ErrorRecord {
  readonly code: ErrorCode;
  readonly operation: OperationName;
  readonly occurredAt: string;
  readonly details: string;
}

export function createErrorRecord(
  value: unknown,
  operation: OperationName,
  platform = '',
  now: Date = new Date(),
): ErrorRecord {
  const details = describeError(value);
  return {
    code: classifyError(details, operation, platform),
    operation,
    occurredAt: now.toISOString(),
    details,
  };
}

export function lastErrorKey(configId: string): string {
  return `vorlen-launcher:${configId}:last-error:v1`;
}

// Anything longer cannot be a record we wrote (six times the details limit
// leaves room for escaped characters), so it is not even parsed.
const storedLimit = 6 * detailsLimit + 1024;

function recordText(record: ErrorRecord): string {
  return JSON.stringify({
    code: record.code,
    operation: record.operation,
    occurredAt: record.occurredAt,
    details: record.details,
  });
}

// Storage that is full or unavailable only costs the record its restart.
export function saveLastError(configId: string, record: ErrorRecord): void {
  try {
    window.localStorage.setItem(lastErrorKey(configId), recordText(record));
  } catch {
    // Ignored on purpose.
  }
}

function readStored(configId: string): string | null {
  try {
    return window.localStorage.getItem(lastErrorKey(configId));
  } catch {
    return null;
  }
}

// The stored last error, checked field by field as if it came from outside;
// anything that fails gives none and is not reported.
export function loadLastError(configId: string): ErrorRecord | null {
  const text = readStored(configId);
  if (text === null || text === '' || text.length > storedLimit) return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof parsed !== 'object' || parsed === null) return null;
  const { code, operation, occurredAt, details } = parsed as Record<string, unknown>;
  if (!isErrorCode(code) || !isOperationName(operation)) return null;
  if (typeof details !== 'string' || details.length > detailsLimit) return null;
  if (typeof occurredAt !== 'string' || Number.isNaN(Date.parse(occurredAt))) return null;
  return { code, operation, occurredAt, details };
}
