import type { Directive } from 'vue'
import { tooltipDirective } from './overlays/tooltipDirective'

// Element directives that ZarnKit registers globally, by name.
export const kitDirectives: Record<string, Directive> = {
  tooltip: tooltipDirective as Directive,
}
