/** A drawing's id: "<type>_<ms>_<up to 9 base-36 characters>", unique enough within a window. */
export function makeDrawingId(type: string, now: number = Date.now()): string {
  const random = Math.random().toString(36).slice(2, 11) || '0'
  return `${type}_${now}_${random}`
}
