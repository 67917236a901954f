// Code of answers highlighted with a small highlighter: a few languages, two
// themes, the JavaScript regex engine (no WebAssembly), loaded on first use.
import type { HighlighterCore } from 'shiki/core'

const LANGS: Record<string, string> = {
  ts: 'typescript', typescript: 'typescript', js: 'javascript', javascript: 'javascript', py: 'python',
  python: 'python', json: 'json', html: 'html', css: 'css', bash: 'bash', shell: 'shell', sh: 'bash',
}

let highlighter: Promise<HighlighterCore> | null = null

function load(): Promise<HighlighterCore> {
  highlighter ??= (async () => {
    const [{ createHighlighterCore }, { createJavaScriptRegexEngine }] = await Promise.all([
      import('shiki/core'),
      import('shiki/engine/javascript'),
    ])
    return createHighlighterCore({
      engine: createJavaScriptRegexEngine(),
      themes: [import('shiki/themes/github-dark.mjs'), import('shiki/themes/github-light.mjs')],
      langs: [
        import('shiki/langs/typescript.mjs'),
        import('shiki/langs/javascript.mjs'),
        import('shiki/langs/python.mjs'),
        import('shiki/langs/json.mjs'),
        import('shiki/langs/html.mjs'),
        import('shiki/langs/css.mjs'),
        import('shiki/langs/bash.mjs'),
        import('shiki/langs/shell.mjs'),
      ],
    })
  })()
  highlighter.catch(() => (highlighter = null))
  return highlighter
}

/** The code as highlighted HTML; fails for a language it does not know. */
export async function highlightCode(code: string, language: string, theme: 'dark' | 'light'): Promise<string> {
  const lang = LANGS[language.toLowerCase()]
  if (!lang) throw new Error(`No highlighting for ${language}`)
  const h = await load()
  return h.codeToHtml(code, { lang, theme: theme === 'dark' ? 'github-dark' : 'github-light' })
}
