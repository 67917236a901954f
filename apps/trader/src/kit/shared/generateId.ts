let counter = 0

/** One page-wide counter: zarn-1, zarn-2, ... whatever the prefix. */
export function generateId(prefix = 'zarn'): string {
  counter += 1
  return `${prefix}-${counter}`
}
