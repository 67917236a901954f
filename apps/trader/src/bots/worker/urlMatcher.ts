// Allow-list patterns: every character is literal except `*`, which matches
// any run of characters. Inside a pattern's scheme and authority (everything
// before the first "/" after "://") a `*` stays within the authority: it
// matches no "/", "\", "?", "#" or "@", so "https://*.good.com/*" cannot be
// satisfied by a URL whose host is elsewhere ("https://evil.com/.good.com/").

// Taken when the worker starts: bot code shares these globals and could
// otherwise make every test pass.
const exec = RegExp.prototype.exec
const apply = Reflect.apply

const ANY = '[\\s\\S]*'
const IN_AUTHORITY = '[^/\\\\?#@]*'

function escapeLiteral(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')
}

function patternToRegExp(pattern: string): RegExp {
  const scheme = pattern.indexOf('://')
  const slash = scheme < 0 ? -1 : pattern.indexOf('/', scheme + 3)
  // Index up to which wildcards are authority wildcards.
  const headEnd = scheme < 0 ? 0 : slash < 0 ? pattern.length : slash
  let source = ''
  let at = 0
  for (const piece of pattern.split('*')) {
    if (at > 0) source += at - 1 < headEnd ? IN_AUTHORITY : ANY
    source += escapeLiteral(piece)
    at += piece.length + 1
  }
  return new RegExp(`^${source}$`)
}

/** A test of URL texts against the patterns; an empty list refuses everything. */
export function createUrlMatcher(patterns: readonly string[]): (url: string) => boolean {
  const expressions = patterns.map(patternToRegExp)
  return (url) => {
    for (let i = 0; i < expressions.length; i++) if (apply(exec, expressions[i], [url]) !== null) return true
    return false
  }
}
