import type { Directive } from 'vue'

// Element directives that ZarnKit registers globally, by name.
export const kitDirectives: Record<string, Directive> = {}
