// The card shown where stock search will be.

import { Icon } from "../app/kit/icons";

export function StockComingSoon({ quick }: { quick: boolean }) {
  return (
    <section className={quick ? "stock-soon stock-soon--big" : "stock-soon"} aria-labelledby="stock-soon-title">
      <span className="stock-soon__badge">Coming soon</span>
      <span className="stock-soon__icon" aria-hidden="true">
        <Icon name="import" size={24} />
      </span>
      <h3 id="stock-soon-title" className="stock-soon__title">
        Free stock footage
      </h3>
      <p className="stock-soon__text">
        Search thousands of free videos and photos and add them to your edit in one tap. It's on its way in a coming update.
      </p>
      <p className="stock-soon__text">For now, add your own clips from Your media.</p>
    </section>
  );
}
