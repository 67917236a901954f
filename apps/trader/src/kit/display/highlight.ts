// A small highlighter for the code block. One pass over the raw line: each
// token is matched on the original text, escaped once and wrapped once, so a
// highlighted span can never be matched again or let markup from the code in.

const escapes: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }

export function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => escapes[c]!)
}

export const tokenClass = {
  comment: 'text-muted/60 italic',
  string: 'text-emerald-600',
  attribute: 'text-violet-500',
  tag: 'text-rose-500',
  bracket: 'text-muted',
  keyword: 'text-violet-500',
} as const

export type TokenKind = keyof typeof tokenClass

const keywords =
  'import|from|export|const|let|var|function|return|async|await|if|else|new|true|false|null|undefined'
const flags = 'disabled|full-width|loading|required|readonly'

// Alternatives in order of precedence at one position.
const tokenPattern = new RegExp(
  [
    '(?<comment><!--.*?(?:-->|$)|\\/\\/.*$|\\/\\*.*?(?:\\*\\/|$))',
    '(?<string>"[^"]*"|\'[^\']*\')',
    '(?<open></?)(?<tag>[A-Za-z][\\w.-]*)?',
    '(?<close>/?>)',
    '(?<attribute>(?<![\\w-])(?:v-[\\w-]+(?::[\\w-]+)?|:[A-Za-z][\\w-]*|@[\\w.-]+))',
    `(?<keyword>\\b(?:${keywords})\\b)`,
    `(?<flag>(?<![\\w-])(?:${flags})(?![\\w-])(?!\\s*[=<]))`,
  ].join('|'),
  'g',
)

function span(kind: TokenKind, raw: string): string {
  return `<span class="${tokenClass[kind]}">${escapeHtml(raw)}</span>`
}

/** Markup of one highlighted line; every character of the input is escaped exactly once. */
export function highlightLine(line: string): string {
  let out = ''
  let last = 0
  for (const m of line.matchAll(tokenPattern)) {
    const at = m.index!
    if (m[0] === '') {
      tokenPattern.lastIndex++
      continue
    }
    out += escapeHtml(line.slice(last, at))
    const g = m.groups!
    if (g.comment !== undefined) out += span('comment', g.comment)
    else if (g.string !== undefined) out += span('string', g.string)
    else if (g.open !== undefined) {
      out += span('bracket', g.open)
      if (g.tag !== undefined) out += span('tag', g.tag)
    } else if (g.close !== undefined) out += span('bracket', g.close)
    else if (g.attribute !== undefined) out += span('attribute', g.attribute)
    else if (g.keyword !== undefined) out += span('keyword', g.keyword)
    else if (g.flag !== undefined) out += span('keyword', g.flag)
    last = at + m[0].length
  }
  return out + escapeHtml(line.slice(last))
}
