import type { AiMode } from './aiStore'

export interface ModeInfo {
  value: AiMode
  label: string
  placeholder: string
  tooltip: string
}

export const AI_MODES: readonly ModeInfo[] = Object.freeze([
  { value: 'chat', label: 'Chat', placeholder: 'Pregunta lo que quieras...', tooltip: 'Asistente general de trading' },
  { value: 'analyze', label: 'Analyze', placeholder: 'Analiza el símbolo actual...', tooltip: 'Análisis técnico del símbolo activo' },
  { value: 'risk', label: 'Risk', placeholder: 'Consulta sobre riesgo...', tooltip: 'Evaluación de riesgo de tu portafolio' },
  { value: 'build-bot', label: 'Build Bot', placeholder: 'Describe el bot que necesitas...', tooltip: 'Genera un bot de trading con IA' },
])

export const DEFAULT_PLACEHOLDER = 'Pregunta lo que quieras...'

export const CHAT_HINTS: readonly string[] = Object.freeze([
  '¿Necesitas ayuda interpretando este movimiento?',
  'Puedo ayudarte a analizar este gráfico.',
  '¿Quieres revisar una posible oportunidad aquí?',
  'Si tienes dudas sobre el mercado, escríbeme.',
  '¿Analizamos juntos lo que está pasando ahora?',
  'Estoy aquí si necesitas una mano.',
  'Puedes escribirme cuando quieras.',
  '¿Te ayudo con alguna duda?',
])

/** Uniform Fisher-Yates shuffle into a new list. */
export function shuffled<T>(items: readonly T[], random: () => number = Math.random): T[] {
  const out = [...items]
  for (let i = out.length - 1; i > 0; i--) {
    const j = Math.floor(random() * (i + 1))
    ;[out[i], out[j]] = [out[j], out[i]]
  }
  return out
}

/** Hands out the hints one by one from a shuffled deck, reshuffling it when it runs out. */
export function hintDeck(hints: readonly string[] = CHAT_HINTS, random: () => number = Math.random): () => string {
  let deck: string[] = []
  return () => {
    if (deck.length === 0) deck = shuffled(hints, random)
    return deck.pop() as string
  }
}
