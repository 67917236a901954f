/** An allow-list pattern must name an http or https address. */
export function isValidPattern(text: string): boolean {
  const t = text.trim()
  return t.startsWith('http://') || t.startsWith('https://')
}
