import type { Directive } from 'vue'
import { tooltipDirective } from './overlays/tooltipDirective'
import { decorativeDirective } from './shared/motionGate'

// Element directives that ZarnKit registers globally, by name.
export const kitDirectives: Record<string, Directive> = {
  tooltip: tooltipDirective as Directive,
  decorative: decorativeDirective as Directive,
}
