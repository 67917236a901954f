export type MessagePart =
  | { kind: 'text'; content: string }
  | { kind: 'code'; content: string; language: string; filename?: string }

// ```lang [file.ts]
// code
// ```
const FENCE = /```(\w+)?[ \t]*(?:\[([^\]\n]+)\])?[ \t]*\n([\s\S]*?)```/g

/** A message as its text and its fenced code blocks, in order. */
export function splitMessage(message: string): MessagePart[] {
  const parts: MessagePart[] = []
  const text = (s: string) => {
    const t = s.trim()
    if (t) parts.push({ kind: 'text', content: t })
  }
  let last = 0
  for (const m of message.matchAll(FENCE)) {
    text(message.slice(last, m.index))
    const part: MessagePart = { kind: 'code', content: m[3].trim(), language: m[1] || 'typescript' }
    if (m[2]) part.filename = m[2].trim()
    parts.push(part)
    last = m.index + m[0].length
  }
  text(message.slice(last))
  return parts.length > 0 ? parts : [{ kind: 'text', content: message }]
}

const RUNNABLE = new Set(['typescript', 'ts', 'javascript', 'js', 'python', 'py'])
export const isRunnable = (language: string) => RUNNABLE.has(language.toLowerCase())

const DISPLAY: Record<string, string> = {
  ts: 'TypeScript', typescript: 'TypeScript', js: 'JavaScript', javascript: 'JavaScript', py: 'Python',
  python: 'Python', json: 'JSON', html: 'HTML', css: 'CSS', bash: 'Bash', shell: 'Shell',
}
export const languageName = (language: string) => DISPLAY[language] ?? language.toUpperCase()
